/*
 * Builds a collapsible section whose checkable arrow button opens or closes a zero-height content
 * area through two parallel height animations. SetContentLayout gives those animations their
 * durations and heights. Clicks and Expand both go through Run, which plays the group forwards to
 * open and backwards to close.
 */
#include "ui/widgets/spoiler.h"

#include <QPropertyAnimation>

Spoiler::Spoiler(QWidget *parent, bool locked)
    : QWidget(parent),
      locked_(locked),
      layout_(new QHBoxLayout),
      button_(new QToolButton(this)),
      line_(new QFrame(this)),
      contentArea_(new QScrollArea(this)),
      animation_(new QParallelAnimationGroup(this)) {
  button_->setStyleSheet("QToolButton { border: none; }");
  button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button_->setArrowType(Qt::RightArrow);
  button_->setCheckable(true);
  button_->setChecked(false);

  line_->setFrameShape(QFrame::HLine);
  line_->setFrameShadow(QFrame::Sunken);
  line_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

  contentArea_->setStyleSheet("QScrollArea { border: none; }");
  contentArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // With both limits at 0, the area starts collapsed, and the animations start from that height.
  contentArea_->setMaximumHeight(0);
  contentArea_->setMinimumHeight(0);

  animation_->addAnimation(new QPropertyAnimation(contentArea_, "minimumHeight"));
  animation_->addAnimation(new QPropertyAnimation(contentArea_, "maximumHeight"));

  layout_->addWidget(button_, 0);
  layout_->addWidget(line_, 0);
  setLayout(layout_);
  connect(button_, &QToolButton::clicked, this, &Spoiler::clicked);
}

void Spoiler::SetTitle(const QString &title) { button_->setText(title); }

void Spoiler::SetContentLayout(QLayout *layout) {
  delete contentArea_->layout();
  contentArea_->setLayout(layout);
  // The current maximum height, 0 while collapsed, is the start value; for example, a layout 120
  // pixels tall makes both animations run from 0 to 120.
  const int collapsed = contentArea_->maximumHeight();
  const int content = layout ? layout->sizeHint().height() : 0;
  const int count = animation_->animationCount();
  for (int i = 0; i < count - 1; ++i) {
    auto *step = static_cast<QPropertyAnimation *>(animation_->animationAt(i));
    step->setDuration(animationDuration_);
    step->setStartValue(collapsed);
    step->setEndValue(collapsed + content);
  }
  if (count > 0) {
    auto *last = static_cast<QPropertyAnimation *>(animation_->animationAt(count - 1));
    last->setDuration(animationDuration_);
    last->setStartValue(0);
    last->setEndValue(content);
  }
}

void Spoiler::clicked(bool checked) { Run(checked); }

void Spoiler::Expand() {
  // Checking the button first keeps its state in step with the open section, so the next click
  // closes it.
  button_->setChecked(true);
  Run(true);
}

void Spoiler::Run(bool open) {
  button_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  animation_->setDirection(open ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  animation_->start(QAbstractAnimation::KeepWhenStopped);
  if (open && locked_) {
    // Dropping the connection and the check state makes later clicks do nothing, so a locked
    // spoiler stays open.
    disconnect(button_, &QToolButton::clicked, this, &Spoiler::clicked);
    button_->setCheckable(false);
  }
}
