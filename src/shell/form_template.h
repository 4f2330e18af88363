#pragma once

#include <QDialog>
#include <QLabel>
#include <vector>

#include "shell/skin.h"
#include "shell/window_drag.h"

// The skinned dialog frame shared by the program's dialogs: a borderless window with
// rounded corners and a thin blue border, a title picture that drags the window, a footer
// picture, the title text and the minimise, maximise, restore and close buttons.
// Descendants put their controls on ClientArea() at the positions of their design and may
// move, hide or replace the frame's controls and handlers.
namespace talvoro {

// Dialog results, as the callers of the dialogs compare them.
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;

class TForm_template : public QDialog {
    Q_OBJECT

  public:
    explicit TForm_template(QWidget* parent = nullptr);

    // The area inside the 1-pixel frame; controls are placed on it in client coordinates.
    QWidget* ClientArea() const { return client_; }
    // Resizes the window so that its client area has this size; anchored controls follow.
    void SetClientSize(int width, int height);
    // The same for a size of the design, grown with a larger font.
    void SetDesignClientSize(int width, int height);

    virtual void RzBmpButton8Click();
    virtual void RzBmpButton9Click();
    virtual void RzBmpButton1Click();
    virtual void RzBmpButton10Click();
    void FormMouseDown(QMouseEvent* event);

    SkinPicture* Image1;
    SkinPicture* Image2;
    QLabel* RzLabel1;
    SkinButton* RzBmpButton8;
    SkinButton* RzBmpButton9;
    SkinButton* RzBmpButton1;
    SkinButton* RzBmpButton10;

    // Closing the window, Escape included, gives the Cancel result.
    void reject() override;

  protected:
    enum Anchor { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
    // Keeps `widget`'s distances to the named client edges as the window is resized,
    // measured from where it stands now.
    void SetAnchors(QWidget* widget, int anchors);
    // A button with a caption drawn on the skin, at the designed (x, y) of the client area. The
    // first one a window adds is its default button (its OK or send): Enter presses it unless
    // another button has the focus.
    SkinButton* AddCaptionButton(const char* name, const QString& caption, int x, int y);

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Anchored {
        QWidget* widget;
        int anchors;
        QMargins margins;
    };
    void FormCreate();
    void FormResize();
    void LayOutClient();

    QWidget* client_;
    SkinButton* defaultButton_ = nullptr;
    QWidget* frameLine_;
    std::vector<Anchored> anchored_;
    bool centred_ = false;
    WindowDrag drag_;
};

}  // namespace talvoro
