#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "upgrade/helper/upgrade_helper.h"
#include "upgrade/http_downloader.h"
#include "upgrade/update_info.h"
#include "upgrade/upgrade_messages.h"

namespace talvoro {

class TUpgradeProgressForm;
class TUpgradeQuestionForm;

// Which messages the upgrader shows by itself.
enum TShowMessage : unsigned {
    mAskUpgrade = 1u << 0,
    mConnLost = 1u << 1,
    mHostUnreachable = 1u << 2,
    mLostFile = 1u << 3,
    mNoInfoFile = 1u << 4,
    mNoUpdateAvailable = 1u << 5,
    mPasswordRequest = 1u << 6,
};
using TShowMessages = unsigned;

enum TMiscFilesUpgrade { mfuAlwaysDownload, mfuOnlyIfSizeDifferent };

struct TUpgradeWizard {
    bool Enabled = true;    // show the progress window while downloading
    bool StayOnTop = true;  // the progress window stays above other windows
    TWizardLanguage Language = wlAuto;
};

// The installation being upgraded. Empty paths mean the running installation: the running
// executable, the helper installed beside it, and the system's temporary folder.
struct TUpgradeSite {
    std::filesystem::path ExecutablePath;  // replaced and restarted; its folder receives the files
    std::filesystem::path HelperProgram;   // the helper program to copy and start
    std::filesystem::path TempFolder;      // where the helper's copy is written
};

// Keeps the program up to date from an update server: reads the information file, compares
// the offered version with its own, asks the user, downloads the release's files beside the
// executable as "<name>.uTMP", and hands over to the helper program with the list of those
// files and their checksums; the helper puts them in place after the program has exited, all
// or none, and starts it again with RestartParams.
//
// A file downloads under a name of its own and becomes "<name>.uTMP" only once it is complete,
// on disk and matches its checksum, so a run cut short never leaves a file to install. With a
// PublicKey, only a signed information file that gives every file's checksum is acted on;
// without one, releases are installed only by a development build (InstallsUnsigned).
//
// The password window serves only the update server itself over https, and what is entered
// there goes to that host alone.
class TUpgrader : public QObject {
  public:
    explicit TUpgrader(TUpgradeSite site = {}, QObject* parent = nullptr);
    ~TUpgrader() override;

    std::string InfoFileURL = "http://";
    TVersionControl VersionControl = byNumber;
    std::string VersionNumber;
    std::string VersionDate;  // month/day/year; used with byDate
    TShowMessages ShowMessages = mAskUpgrade | mConnLost | mLostFile | mPasswordRequest;
    std::string RestartParams = "/afterupgrade";
    TThreadPriority ThreadPriority = tpNormal;
    TMiscFilesUpgrade MiscFilesUpgrade = mfuAlwaysDownload;
    TUpgradeWizard Wizard;
    std::string HTTPUsername;  // filled by the password window when the server asks
    std::string HTTPPassword;
    QString ApplicationTitle;    // shown in the texts; the application's display name by default
    int AutoCheckDelay = 10000;  // milliseconds from AutoCheck to the automatic check
    // The operator's Ed25519 public key, 64 hex digits; empty: signatures are not checked.
    std::string PublicKey;
    // Development only: whether a release is installed without a PublicKey. Off, a newer
    // release of an unsigned information file is only told of, with DownloadPage.
    bool InstallsUnsigned = false;
    // Opened when a newer release is not installed here, and in place of the address of an
    // unsigned redirecting information file.
    std::string DownloadPage;
    std::string CACertificatesFile;  // PEM of authorities trusted besides the system's
    int64_t MaxFileSize = THttpDownloader::kDefaultMaxBodySize;  // a larger file is refused
    // Whether the program may replace its own files: true for a portable folder, false for a
    // system package, which the package manager upgrades; then a newer release is only told.
    bool InstallsItself = true;

    // Whether the network is available for the automatic check; by default true when the
    // information file's host is this machine or a network interface other than the loopback
    // one is up.
    std::function<bool()> IsOnline;
    // Opens a web address (update method 2); by default in the desktop's browser.
    std::function<void(const std::string& url)> OpenURL;
    // Ends the program after the helper has started; by default the application quits.
    std::function<void()> OnDoOwnCloseAppMethod;

    // Starts or stops the automatic check AutoCheckDelay after this call (once per start,
    // again after an unreachable server, each time waiting twice as long, up to an hour).
    void SetAutoCheck(bool on);
    bool AutoCheck() const { return autoCheck_; }

    // Checks now (the menu command); does nothing while a transfer runs.
    void CheckUpdate();
    // Stops everything; a finished download no longer restarts the program.
    void Abort();

    // Tells the user whether the release that the helper installed before this start went in,
    // as the helper's argument among `arguments` says ("/installed=<version>" or
    // "/notinstalled=<version>"). A release that did not go in is not offered again while
    // this program runs.
    void AnnounceRestart(const QStringList& arguments);

    bool Busy() const { return engine_.Busy(); }
    bool QInfoStage() const { return FQueryInfoStage; }
    bool Restarting() const { return FRestarting; }
    TWizardLanguage Language() const;
    std::filesystem::path ProgramFolder() const { return site_.ExecutablePath.parent_path(); }
    // Where the helper's copy is written at hand-over.
    std::filesystem::path HelperPath() const;

  private:
    void TimerTick();
    void SetQInfoStage(bool on);
    void Stop();
    bool Shows(TShowMessage message) const { return (ShowMessages & message) != 0; }
    void HandleHeaderInfo(const THttpHeaderInfo& info, bool& continueDownload);
    void HandleProgress(const THttpProgress& progress);
    void HandleDone();
    void HandleInfoFile(const std::string& bytes);
    void ReportNoUpdate();
    void ReportNotInstalled();
    void ReportSignedFileLost(int status);
    QString TitledMessage(int n) const;  // message n filled with ApplicationTitle
    void ReportCannotCheck();
    void ReportNotWritten(const std::string& file);
    void OpenDownloadPage();
    void ReportUnverified();
    void ReportNoInfoFile();
    void ReportDownloadFailed(bool tampered);
    void HandleRefused();
    void HandleHTTPError(int status);
    void HandleConnLost();
    void HandleHostUnreachable();
    void HandlePasswordRequest(bool& tryAgain);
    void HandleAnyError();
    bool AskUpgrade(const std::string& message);
    void TellNewerRelease(int text, const std::string& message);
    bool IsUpdateServer(const std::string& url) const;
    void UseCredentialsFor(const std::string& url);
    void StartDownloads();
    void DownloadNext();
    void FinishDownloads();
    void HandOver();

    TUpgradeSite site_;
    THttpDownloader engine_;
    QTimer timer_;
    TWizardLanguage systemLanguage_;
    bool autoCheck_ = false;
    QPointer<TUpgradeProgressForm> progress_;
    QPointer<TUpgradeQuestionForm> question_;

    int unreachableChecks_ = 0;  // automatic checks in a row that found the server unreachable

    bool FQueryInfoStage = false;
    std::vector<TReleaseFile> FDownloadQueue;
    std::vector<TManifestEntry> FDownloaded;  // the files of this run ready to install
    size_t FCurrentFileIndex = 0;
    std::string FCurrentFileName;
    QDateTime FCurrentFileTime;
    TUpdateMethod FUpdateMethod = umSelfUpgrade;
    std::string FOfferedRelease;       // the version (or date) of the release last offered
    std::string FNotInstalledRelease;  // the release that failed to install before this start
    bool FIsAutoCheck = false;
    bool FAutoCheckDone = false;
    bool FAborted = false;
    bool FRestarting = false;
};

// The all-files percentage while file `index` (from 0) of `count` is `currentPercent` done.
int OverallPercent(int currentPercent, int index, int count);

// The information file's address on the update server.
std::string UpdateInfoFileUrl();

// Whether the automatic check is on: unless the setting "autoupgrade" is exactly "0".
bool AutoUpgradeEnabled();

// The public key that release information files are signed with, as built in; empty in
// development builds.
std::string BuiltInUpdatePublicKey();

// Whether this build was made to install unsigned releases (a development switch).
bool BuiltToInstallUnsigned();

// Gives `upgrader` the client's configuration: the information file on the update server,
// version numbers compared, the release date, the messages the client shows, a higher
// download priority, the built-in key and the operator's web site as the download page. The main
// window adds VersionNumber and AutoCheck.
void ApplyClientConfiguration(TUpgrader& upgrader);

}  // namespace talvoro
