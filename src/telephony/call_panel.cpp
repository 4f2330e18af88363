#include "telephony/call_panel.h"

#include <QFrame>

namespace talvoro {
namespace {

QWidget* AddPage(QTabWidget* pages, const char* name, const QString& title) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    pages->addTab(page, title);
    return page;
}

QComboBox* NumberBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setGeometry(geometry);
    return box;
}

}  // namespace

CallPanel::CallPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("PanelCall");
    RzPageControlCall = new QTabWidget(this);
    RzPageControlCall->setObjectName("RzPageControlCall");
    RzPageControlCall->setGeometry(0, 0, 200, 330);
    TabSheetCall = AddPage(RzPageControlCall, "TabSheetCall", "拔打");
    TabSheetCallback = AddPage(RzPageControlCall, "TabSheetCallback", "回拨");
    TabSheetConference = AddPage(RzPageControlCall, "TabSheetConference", "会议");
    TabSheetSms = AddPage(RzPageControlCall, "TabSheetSms", "短信");
    RzPageControlCall->setTabVisible(kCallbackPage, false);

    FlatComboBoxCalledID = NumberBox(TabSheetCall, "FlatComboBoxCalledID", {5, 9, 126, 22});
    auto* hintFrame = new QFrame(TabSheetCall);
    hintFrame->setObjectName("FlatPanelSipHint");
    hintFrame->setFrameShape(QFrame::StyledPanel);
    hintFrame->setGeometry(5, 40, 185, 28);
    FlatPanelSipHint = hintFrame;
    RzLabelSipHint = new QLabel("SIP未注册", hintFrame);
    RzLabelSipHint->setObjectName("RzLabelSipHint");
    RzLabelSipHint->setGeometry(4, 4, 177, 20);

    FlatComboBox2 = NumberBox(TabSheetCallback, "FlatComboBox2", {5, 30, 150, 22});
    FlatComboBox3 = NumberBox(TabSheetCallback, "FlatComboBox3", {5, 80, 150, 22});
}

void CallPanel::ShowCallPages() {
    RzPageControlCall->setTabVisible(kCallPage, true);
    RzPageControlCall->setTabVisible(kConferencePage, true);
    RzPageControlCall->setTabVisible(kSmsPage, false);
    RzPageControlCall->setCurrentIndex(kCallPage);
}

void CallPanel::ShowSmsPage() {
    RzPageControlCall->setTabVisible(kCallPage, false);
    RzPageControlCall->setTabVisible(kConferencePage, false);
    RzPageControlCall->setTabVisible(kSmsPage, true);
    RzPageControlCall->setCurrentIndex(kSmsPage);
}

void CallPanel::SetSipHint(const QString& text) {
    RzLabelSipHint->setText(text);
}

}  // namespace talvoro
