#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>

#include "protocol/text_helpers.h"
#include "services/link_label.h"
#include "services/service_group.h"

// The services panel `FlatPanelService`: the platform's description of each value-added
// service and the way to apply for it, one group per service in a bar where at most one
// group is open. Every opening asks the platform again; every confirmed action reopens its
// group so that the lists and tips shown are fresh.
namespace talvoro {

class ServicesPanel : public QWidget {
    Q_OBJECT

  public:
    // Lays the captions of the number and password fields out after a change of language.
    void LayOutCaptions();
    // The groups by their position in the bar.
    enum Position {
        kCallerId = 0,
        kFamily = 1,
        kGroupNumber = 2,
        kGroupMembers = 3,
        kForwarding = 4,
        kRoaming = 5,
        kInternational = 6,
        kVoicePackage = 7,
        kWebsites = 8,
        kRingtones = 9
    };
    static constexpr int kWebsiteLinks = 8;
    static constexpr int kWebsiteRowHeight = 30;

    explicit ServicesPanel(QWidget* parent = nullptr);

    // Shows every apply button, then hides those of the services the account holds.
    void RefreshBusinessButtons();
    // Another account signs in: every group closes and nothing of the last account stays
    // in a box, a list or a link.
    void ForgetAccount();

    void RzGroupServiceCanOpen(ServiceGroup* group);
    void RzGroupServiceOnClose(ServiceGroup* group);
    void RzBitBtn27Click();
    void RzBitBtn29Click();
    void RzBmpButton39Click();
    void RzBmpButton集团号Click();
    void RzBmpButton集团成员Click();
    void RzRadioButtonQueryClick();
    void RzBitBtn32Click();
    void RzBitBtn31Click();
    void RzBitBtn开通国际Click();
    void RzBitBtn30Click();

    ServiceGroup* group(Position position) const { return groups_[position]; }

    ServiceGroupBar* RzGroupBar1;
    QLabel* RzLabelTips00;
    QPushButton* RzBmpButton开通来电显示;
    QLabel* RzLabelTips01;
    QLineEdit* FlatEditPhone;
    QPushButton* RzBmpButton39;
    QListWidget* RzCheckList2;
    QPushButton* RzBmpButton亲情号码;
    QLabel* RzLabelTips02;
    QRadioButton* RzRadioButtonCreate;
    QRadioButton* RzRadioButtonQuery;
    QRadioButton* RzRadioButtonJoin;
    QLineEdit* RzEditGroup_Number;
    QLineEdit* RzEditGroup_Pwd;
    QPushButton* RzBmpButton集团号;
    QLabel* RzLabelTips021;
    QLineEdit* FlatEditGroupPhone;
    QPushButton* RzBmpButton集团成员;
    QListWidget* RzCheckList3;
    QLabel* RzLabelTips03;
    QLineEdit* RzEditTransPhone;
    QPushButton* RzBmpButton呼叫转移;
    QLabel* RzLabelTips04;
    QPushButton* RzBmpButton漫游;
    QLabel* RzLabelTips05;
    QPushButton* RzBmpButton国际;
    QListWidget* RzCheckList语音包月;
    QPushButton* RzBmpButton语音包月;
    std::array<LinkLabel*, kWebsiteLinks> RzURLGamewebsite{};

  private:
    void CreateCallerIdGroup();
    void CreateFamilyGroup();
    void CreateGroupNumberGroup();
    void CreateMemberGroup();
    void CreateForwardingGroup();
    void CreateRoamingGroups();
    void CreateVoicePackageGroup();
    void CreateWebsiteGroups();

    void ShowNote(QLabel* tip, const char* service);
    void QueryFamily();
    void QueryGroup(bool members);
    void QueryVoicePackages(ServiceGroup* group);
    void QueryWebsites();
    // Asks, applies for `service` and hides `button` on success; reopens the group.
    void ApplyAndHide(const char* service, QPushButton* button, Position position);
    // Shows `message`, or `success` when the message reports success.
    static void ShowResult(const std::string& message, const QString& success);
    void Reopen(Position position);

    std::array<ServiceGroup*, 10> groups_{};
    // The package types of the voice-package list, entry by entry.
    TITEMPROFILES monthTypes_;
};

}  // namespace talvoro
