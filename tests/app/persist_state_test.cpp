// The main window's geometry across runs, maximized or not.
#include <QMainWindow>
#include <QSettings>
#include <gtest/gtest.h>

#include <memory>

#include "app/persist_state.h"

namespace {

// The object name becomes the settings group, as the keys quillfernClass/size and
// quillfernClass/maximized show.
class Window : public QMainWindow {
 public:
  explicit Window(QWidget *parent) : QMainWindow(parent) { setObjectName("quillfernClass"); }
};

TEST(PersistState, NormalGeometryComesBack) {
  {
    PersistState<Window> window(nullptr);
    window.RestoreState();
    window.setGeometry(40, 50, 420, 310);
  }
  QSettings settings;
  EXPECT_EQ(settings.value("quillfernClass/size").toSize(), QSize(420, 310));
  EXPECT_FALSE(settings.value("quillfernClass/maximized").toBool());

  PersistState<Window> again(nullptr);
  again.RestoreState();
  EXPECT_EQ(again.size(), QSize(420, 310));
  EXPECT_FALSE(again.isMaximized());
}

TEST(PersistState, MaximizedWindowKeepsItsStoredNormalGeometry) {
  {
    PersistState<Window> window(nullptr);
    window.setGeometry(40, 50, 420, 310);
  }
  {
    // This window restores 420×310 and is then maximised. The stored size stays 420×310, the
    // normal geometry, not the maximised size.
    PersistState<Window> window(nullptr);
    window.RestoreState();
    window.setWindowState(Qt::WindowMaximized);
    window.show();
  }
  QSettings settings;
  EXPECT_TRUE(settings.value("quillfernClass/maximized").toBool());
  EXPECT_EQ(settings.value("quillfernClass/size").toSize(), QSize(420, 310));

  PersistState<Window> again(nullptr);
  again.RestoreState();
  EXPECT_TRUE(again.isMaximized());
  // The restored maximised window keeps 420×310 as its normal geometry, so it returns to that size
  // when un-maximised.
  EXPECT_EQ(again.normalGeometry().size(), QSize(420, 310));
}

}  // namespace
