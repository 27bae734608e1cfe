#pragma once
// One QGuiApplication (offscreen in the tests) for the whole test program:
// icons are pixmaps, and pixmaps need it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QGuiApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[12] = "loader_test";
  char *argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};
