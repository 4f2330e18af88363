/*
 * A modal window whose client area holds a web view on the given address. When CreateWebView
 * fails, it holds a centred, selectable label with the address and the error instead. Either
 * widget sits at the scaled page rectangle, anchored on all four sides so it follows the window's
 * size.
 */
#include "services/rates_window.h"

#include <QLabel>
#include <QShortcut>

#include "platform/operator.h"
#include "services/web_view_loader.h"
#include "shell/design_scale.h"
#include "shell/language.h"

namespace talvoro {
namespace {

constexpr QSize kClient{640, 480};
// In the 640×480 design client, the page spans x 1 to 639 and y 50 to 446.
constexpr QRect kPage{1, 50, 638, 396};

}  // namespace

QString RatesPageAddress() {
    // "/rate.htm" is appended as is, so a site text ending in "/" yields a double slash.
    return QString::fromStdString(OperatorWebSite()) + "/rate.htm";
}

Tf_Single::Tf_Single(const QString& address, QWidget* parent) : TForm_template(parent) {
    setObjectName("Single");
    setWindowTitle("用户话单");
    SetDesignClientSize(kClient.width(), kClient.height());
    QString error;
    WebBrowser1 = CreateWebView(ClientArea(), address, error);
    if (!WebBrowser1) {
        auto* failure = new QLabel(LangText("huadan", "noview") + "\n" + address + "\n\n" + error,
                                   ClientArea());
        // The label takes the web view's object name, so a lookup of WebBrowser1 by name finds
        // whichever widget was created.
        failure->setObjectName("WebBrowser1");
        failure->setTextFormat(Qt::PlainText);
        failure->setWordWrap(true);
        failure->setAlignment(Qt::AlignCenter);
        failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
        WebBrowser1 = failure;
    }
    WebBrowser1->setGeometry(Scaled(kPage));
    SetAnchors(WebBrowser1, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    // The page keeps the keys it is given; Escape still closes the window, as elsewhere.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QDialog::reject);
}

// The title label says what the page is; the caption names the window.
void Tf_Single::refreshLanguage() {
    setWindowTitle(LangText("huadan", "cation"));
    RzLabel1->setText(LangText("main", "msg68"));
    RzLabel1->adjustSize();
}

}  // namespace talvoro
