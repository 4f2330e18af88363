#pragma once

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QObject>
#include <QPlainTextEdit>
#include <array>

#include "services/link_label.h"

// The three help links under the dial pad: the rates page, the dialling rules (a panel
// over the dial page with the language's rules text) and the customer-service menu, which
// dials the hotline or opens the message window.
namespace talvoro {

class CallHelpLinks : public QObject {
    Q_OBJECT

  public:
    // Puts the links and the dialling-rules panel on `page`, the dial page.
    explicit CallHelpLinks(QWidget* page);

    void RzURLLabel3Click();
    void RzURLLabelCallruleClick();
    void RzURLLabel6Click();
    void RzMemoCallRuleClick();
    void MenuItemCallHotlineClick();
    void MenuItemSendEmailClick();

    LinkLabel* RzURLLabel3;
    LinkLabel* RzURLLabelCallrule;
    LinkLabel* RzURLLabel6;
    QFrame* FlatPanelCallRule;
    QPlainTextEdit* RzMemoCallRule;
    QMenu* PopupMenuHotLine;
    QAction* MenuItemCallHotline;
    QAction* MenuItemSendEmail;

  signals:
    // The customer-service hotline is to be dialled as a direct call.
    void hotlineRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Draws `clicked` purple and the other two links navy.
    void MarkClicked(LinkLabel* clicked);

    QWidget* page_;
};

}  // namespace talvoro
