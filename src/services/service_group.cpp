/*
 * Collapsible groups for the services bar. Each ServiceGroup stacks a fixed-height caption button
 * over a content widget that stays hidden until Open(). Clicking the caption only emits
 * captionClicked, so the signal's receiver decides whether to open or close the group.
 * ServiceGroupBar stacks groups in a scrolling column above a trailing stretch, forwards each
 * group's signal and can close every group.
 */
#include "services/service_group.h"

#include <QEvent>
#include <QVBoxLayout>

#include "shell/design_scale.h"

namespace talvoro {
namespace {

constexpr int kCaptionHeight = 24;

}  // namespace

ServiceGroup::ServiceGroup(const char* name, const QString& caption, int contentHeight,
                           QWidget* parent)
    : QWidget(parent), caption_(new QToolButton(this)), content_(new QWidget(this)) {
    setObjectName(QString::fromUtf8(name));
    caption_->setObjectName(objectName() + "Caption");
    caption_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    caption_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    caption_->setFixedHeight(Scaled(kCaptionHeight));
    caption_->setStyleSheet(
        "QToolButton { font-weight: bold; color: #003399;"
        " border: 1px solid #9cbde6; border-radius: 3px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f9ff, stop:1 #cfe2f8); }");
    // The height is fixed while the area is hidden, and a hidden widget takes no layout space. So
    // Open() grows the group by exactly this height.
    content_->setFixedHeight(Scaled(contentHeight));
    content_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(content_);
    setWindowTitle(caption);
    connect(caption_, &QToolButton::clicked, this, [this] { emit captionClicked(this); });
}

void ServiceGroup::Open() {
    open_ = true;
    content_->show();
}

void ServiceGroup::Close() {
    open_ = false;
    content_->hide();
}

void ServiceGroup::SetContentHeight(int height) {
    // Negative heights clamp to zero before scaling; for example, -5 gives a zero-height area.
    content_->setFixedHeight(Scaled(std::max(0, height)));
}

void ServiceGroup::changeEvent(QEvent* event) {
    // The caption mirrors the window title, so any setWindowTitle call relabels the button.
    if (event->type() == QEvent::WindowTitleChange) caption_->setText(windowTitle());
    QWidget::changeEvent(event);
}

ServiceGroupBar::ServiceGroupBar(QWidget* parent) : QScrollArea(parent), column_(new QWidget) {
    setObjectName("RzGroupBar1");
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // The stretch sits below every group and pushes them to the top of the column.
    layout->addStretch(1);
    setWidget(column_);
}

ServiceGroup* ServiceGroupBar::AddGroup(const char* name, const QString& caption,
                                        int contentHeight) {
    auto* group = new ServiceGroup(name, caption, contentHeight, column_);
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    // Inserting at count() - 1 keeps the stretch last. For example, two groups plus the stretch
    // give a count of 3, so the new group goes to index 2.
    layout->insertWidget(layout->count() - 1, group);
    connect(group, &ServiceGroup::captionClicked, this, &ServiceGroupBar::captionClicked);
    groups_.push_back(group);
    return group;
}

void ServiceGroupBar::CloseAll() {
    for (ServiceGroup* group : groups_)
        group->Close();
}

}  // namespace talvoro
