#pragma once

#include <QString>

#include "shell/form_template.h"

// The rates window: the operator's rates page in an embedded web view.
namespace talvoro {

// The operator's rates page, shown here and opened in the browser by the dial page's link.
QString RatesPageAddress();

class Tf_Single : public TForm_template {
    Q_OBJECT

  public:
    // Opens `address` in the window's web view; the web engine is loaded now if it was not.
    explicit Tf_Single(const QString& address, QWidget* parent = nullptr);

    void refreshLanguage();

    // The web view, or a label saying why the page cannot be shown.
    QWidget* WebBrowser1;
};

}  // namespace talvoro
