#pragma once

#include <QScrollArea>
#include <QToolButton>
#include <QWidget>
#include <vector>

// The group bar of the services panel: a column of groups, each a caption bar over a content
// area that is shown while the group is open. A group's caption is its window title, so the
// language tables relabel it like any other captioned control.
namespace talvoro {

class ServiceGroup : public QWidget {
    Q_OBJECT

  public:
    ServiceGroup(const char* name, const QString& caption, int contentHeight, QWidget* parent);

    // The area the group's controls are placed on, in its own coordinates.
    QWidget* Content() const { return content_; }
    bool IsOpen() const { return open_; }
    void Open();
    void Close();
    int ContentHeight() const { return content_->height(); }
    void SetContentHeight(int height);

  signals:
    // The caption bar was clicked.
    void captionClicked(talvoro::ServiceGroup* group);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QToolButton* caption_;
    QWidget* content_;
    bool open_ = false;
};

class ServiceGroupBar : public QScrollArea {
    Q_OBJECT

  public:
    explicit ServiceGroupBar(QWidget* parent);

    // A new group at the bottom of the bar.
    ServiceGroup* AddGroup(const char* name, const QString& caption, int contentHeight);
    void CloseAll();

  signals:
    void captionClicked(talvoro::ServiceGroup* group);

  private:
    QWidget* column_;
    std::vector<ServiceGroup*> groups_;
};

}  // namespace talvoro
