#pragma once

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

namespace talvoro {

// The call panel `PanelCall`: the page control with the direct-call, callback, conference
// and SMS pages.
class CallPanel : public QWidget {
    Q_OBJECT

  public:
    enum Page { kCallPage = 0, kCallbackPage = 1, kConferencePage = 2, kSmsPage = 3 };

    explicit CallPanel(QWidget* parent = nullptr);

    // Shows the pages the toolbar button asks for: the call and conference pages for the
    // call button, only the SMS page for the SMS button. The callback page is never shown.
    void ShowCallPages();
    void ShowSmsPage();

    // The status line of the call page.
    void SetSipHint(const QString& text);

    QTabWidget* RzPageControlCall = nullptr;
    QWidget* TabSheetCall = nullptr;
    QWidget* TabSheetCallback = nullptr;
    QWidget* TabSheetConference = nullptr;
    QWidget* TabSheetSms = nullptr;
    QComboBox* FlatComboBoxCalledID = nullptr;
    QComboBox* FlatComboBox2 = nullptr;
    QComboBox* FlatComboBox3 = nullptr;
    QWidget* FlatPanelSipHint = nullptr;
    QLabel* RzLabelSipHint = nullptr;
};

}  // namespace talvoro
