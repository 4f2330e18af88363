#include "upgrade/upgrader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <cmath>

#include "platform/crypto_library.h"
#include "platform/folders.h"
#include "platform/operator.h"
#include "shell/settings.h"
#include "upgrade/helper/upgrade_helper.h"
#include "upgrade/update_integrity.h"
#include "upgrade/upgrade_windows.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

// An information file is a few lines; anything larger is not one.
constexpr int64_t kMaxInfoFileSize = 64 << 10;
constexpr int kMaxAutoCheckDelay = 3600 * 1000;
// The message for a file that did not arrive intact or was refused on its way.
constexpr int kDownloadFailedMessage = 31;

// localhost, 127.0.0.0/8, ::1 or an IPv4-mapped 127.x address.
bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool NetworkInterfaceUp() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* entry = list; entry && !up; entry = entry->ifa_next)
        up = entry->ifa_addr && (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING) &&
             !(entry->ifa_flags & IFF_LOOPBACK);
    freeifaddrs(list);
    return up;
}

// Gives the file the modification time `time`, leaving its access time.
void SetModificationTime(const fs::path& file, const QDateTime& time) {
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time.toSecsSinceEpoch();
    times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// Removes what downloads cut short by the end of the program left behind.
void RemovePartialFiles(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) &&
            entry.path().filename().string().ends_with(kPartialFileSuffix))
            fs::remove(entry.path(), ec);
}

// A fresh executable copy of the helper at `copy`.
bool CopyHelper(const fs::path& helper, const fs::path& copy) {
    std::error_code ec;
    fs::remove(copy, ec);
    if (!fs::copy_file(helper, copy, ec)) return false;
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, ec);
    return !ec;
}

}  // namespace

int OverallPercent(int currentPercent, int index, int count) {
    return currentPercent / count + static_cast<int>(std::lround(100.0 * index / count));
}

std::string UpdateInfoFileUrl() {
    std::string base = UpdateUrl();
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/update/update.inf";
}

bool AutoUpgradeEnabled() {
    return ReadSetting("autoupgrade") != "0";
}

std::string BuiltInUpdatePublicKey() {
    return TALVORO_UPDATE_PUBLIC_KEY;
}

bool BuiltToInstallUnsigned() {
    return TALVORO_INSTALLS_UNSIGNED_UPDATES != 0;
}

void ApplyClientConfiguration(TUpgrader& upgrader) {
    upgrader.InfoFileURL = UpdateInfoFileUrl();
    upgrader.VersionControl = byNumber;
    upgrader.VersionDate = "07/02/2012";
    upgrader.ShowMessages =
        mAskUpgrade | mConnLost | mLostFile | mNoUpdateAvailable | mPasswordRequest;
    upgrader.ThreadPriority = tpHigher;
    upgrader.PublicKey = BuiltInUpdatePublicKey();
    upgrader.InstallsUnsigned = BuiltToInstallUnsigned();
    upgrader.DownloadPage = OperatorWebSite();
    upgrader.CACertificatesFile = PlatformCaFile();
}

TUpgrader::TUpgrader(TUpgradeSite site, QObject* parent)
    : QObject(parent), site_(std::move(site)), systemLanguage_(ResolveWizardLanguage(wlAuto)) {
    if (site_.ExecutablePath.empty()) {
        site_.ExecutablePath = ProgramFile();
        InstallsItself = CurrentLayout() == InstallLayout::Portable;
    }
    if (site_.HelperProgram.empty())
        site_.HelperProgram = talvoro::ProgramFolder() / kInstalledHelperName;
    if (site_.TempFolder.empty()) site_.TempFolder = QDir::tempPath().toStdString();
    ApplicationTitle = QGuiApplication::applicationDisplayName();
    std::error_code ec;
    fs::remove(HelperPath(), ec);
    RemovePartialFiles(ProgramFolder());

    IsOnline = [this] {
        QString host = QUrl(QString::fromStdString(InfoFileURL)).host();
        return IsLoopbackHost(host.toStdString()) || NetworkInterfaceUp();
    };
    OpenURL = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(url)));
    };
    connect(&timer_, &QTimer::timeout, this, &TUpgrader::TimerTick);

    engine_.OnHeaderInfo = [this](const THttpHeaderInfo& info, bool& c) {
        HandleHeaderInfo(info, c);
    };
    engine_.OnProgress = [this](const THttpProgress& progress) { HandleProgress(progress); };
    engine_.OnDone = [this](const std::string&, const std::string* body, int64_t) {
        if (FQueryInfoStage)
            HandleInfoFile(body ? *body : std::string());
        else
            HandleDone();
    };
    engine_.OnDoneInterrupted = [this] { DownloadNext(); };
    engine_.OnConnLost = [this](const std::string&, int64_t, int64_t) { HandleConnLost(); };
    engine_.OnHTTPError = [this](int status, const std::string&) { HandleHTTPError(status); };
    engine_.OnHostUnreachable = [this] { HandleHostUnreachable(); };
    engine_.OnPasswordRequest = [this](const std::string&, bool& again) {
        HandlePasswordRequest(again);
    };
    engine_.OnAnyError = [this] { HandleAnyError(); };
    engine_.OnRefused = [this](const std::string&) { HandleRefused(); };
}

TUpgrader::~TUpgrader() {
    if (!progress_) return;
    progress_->OnClosed = nullptr;  // no hand-over from a component that is going away
    progress_->OnAbortRequested = nullptr;
    progress_->CloseQuietly();
}

TWizardLanguage TUpgrader::Language() const {
    return Wizard.Language == wlAuto ? systemLanguage_ : Wizard.Language;
}

fs::path TUpgrader::HelperPath() const {
    std::error_code ec;
    fs::path folder = fs::is_directory(site_.TempFolder, ec) ? site_.TempFolder : ProgramFolder();
    return folder / kHelperCopyName;
}

void TUpgrader::SetAutoCheck(bool on) {
    autoCheck_ = on;
    timer_.stop();
    int64_t delay = int64_t(AutoCheckDelay) << std::min(unreachableChecks_, 20);
    if (on && !FAutoCheckDone)
        timer_.start(static_cast<int>(std::min<int64_t>(delay, kMaxAutoCheckDelay)));
}

void TUpgrader::TimerTick() {
    if (!IsOnline() || !autoCheck_) return;
    FAutoCheckDone = true;
    timer_.stop();
    CheckUpdate();
    FIsAutoCheck = true;
}

void TUpgrader::SetQInfoStage(bool on) {
    FQueryInfoStage = on;
    engine_.UseCache = !on;
}

void TUpgrader::CheckUpdate() {
    FAborted = false;
    FIsAutoCheck = false;
    if (engine_.Busy()) return;
    SetQInfoStage(true);
    engine_.ThreadPriority = ThreadPriority;
    engine_.CACertificatesFile = CACertificatesFile;
    UseCredentialsFor(InfoFileURL);
    engine_.URL = InfoFileURL;
    engine_.OutputFileName.clear();
    engine_.MaxBodySize = kMaxInfoFileSize;
    engine_.Read();
}

void TUpgrader::Stop() {
    engine_.Abort();
    if (progress_) progress_->CloseQuietly();
    if (question_) question_->reject();
}

void TUpgrader::Abort() {
    FAborted = true;
    Stop();
}

bool TUpgrader::AskUpgrade(const std::string& message) {
    if (!Shows(mAskUpgrade)) return true;
    auto* form = new TUpgradeQuestionForm(Language(), ApplicationTitle, message);
    form->setAttribute(Qt::WA_DeleteOnClose);
    question_ = form;
    return form->exec() == QDialog::Accepted;
}

// The file is checked before anything in it is acted on; a newer release that this copy does
// not install itself is only told of, and one that failed to install is not offered again.
void TUpgrader::HandleInfoFile(const std::string& bytes) {
    TCheckedInfo checked = ReadInfoFile(bytes, PublicKey, QDateTime::currentDateTimeUtc());
    if (checked.trust == TInfoTrust::Unchecked) return ReportCannotCheck();
    if (checked.trust == TInfoTrust::Refused) return ReportUnverified();
    const TUpdateInfo& info = checked.info;
    FDownloadQueue = info.files;
    if (!IsNewerRelease(info, VersionControl, VersionNumber, VersionDate) || FDownloadQueue.empty())
        return ReportNoUpdate();
    FOfferedRelease = VersionControl == byDate ? info.date : info.version;
    if (!FNotInstalledRelease.empty() && FOfferedRelease == FNotInstalledRelease)
        return ReportNotInstalled();
    FUpdateMethod = info.method;
    bool downloads = FUpdateMethod != umRedirectToURL;
    if (downloads && !InstallsItself) return TellNewerRelease(kPackageManagerMessage, info.message);
    if (downloads && checked.trust == TInfoTrust::Unsigned && !InstallsUnsigned) {
        TellNewerRelease(kDownloadPageMessage, info.message);
        OpenDownloadPage();
        return;
    }
    // Every file downloaded is checked against its checksum before it is handed over.
    if (downloads && !Crypto()) return ReportCannotCheck();
    if (!AskUpgrade(info.message)) return;
    if (downloads)
        StartDownloads();
    else if (checked.trust == TInfoTrust::Signed)
        OpenURL(WebAddress(FDownloadQueue.front().url));
    else
        OpenDownloadPage();  // anyone on the way may have written an unsigned file's address
}

void TUpgrader::OpenDownloadPage() {
    if (!DownloadPage.empty()) OpenURL(WebAddress(DownloadPage));
}

void TUpgrader::AnnounceRestart(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        std::string text = argument.toStdString();
        if (text.starts_with(kInstalledArgument)) {
            ShowUpgradeNotice(Language(), TitledMessage(kInstalledMessage));
        } else if (text.starts_with(kNotInstalledArgument)) {
            FNotInstalledRelease = text.substr(kNotInstalledArgument.size());
            ShowUpgradeError(Language(), TitledMessage(kNotInstalledMessage));
        }
    }
}

QString TUpgrader::TitledMessage(int n) const {
    return UpgradeMessage(Language(), n, ApplicationTitle.toUtf8().constData());
}

void TUpgrader::TellNewerRelease(int text, const std::string& message) {
    if (Shows(mAskUpgrade)) ShowNewerReleaseNotice(Language(), text, ApplicationTitle, message);
}

void TUpgrader::ReportNoUpdate() {
    if (!FIsAutoCheck && Shows(mNoUpdateAvailable))
        ShowUpgradeError(Language(), UpgradeMessage(Language(), 24));
}

// A check that finds a forged, altered or stale information file says so; an automatic check
// stays as quiet as it is when nothing is new.
void TUpgrader::ReportUnverified() {
    if (!FIsAutoCheck)
        ShowUpgradeError(Language(), UpgradeMessage(Language(), kUnverifiedUpdateMessage));
}

// A manual check says again that the release could not be installed; an automatic one stays
// quiet.
void TUpgrader::ReportNotInstalled() {
    if (!FIsAutoCheck) ShowUpgradeError(Language(), TitledMessage(kNotInstalledMessage));
}

void TUpgrader::ReportCannotCheck() {
    if (!FIsAutoCheck)
        ShowUpgradeError(Language(), UpgradeMessage(Language(), kCannotCheckMessage));
}

void TUpgrader::ReportNoInfoFile() {
    if (Shows(mNoInfoFile)) ShowUpgradeError(Language(), UpgradeMessage(Language(), 25));
}

// Ends the run: the file was refused on its way or did not match its checksum (`tampered`),
// and nothing of it is installed.
void TUpgrader::ReportDownloadFailed(bool tampered) {
    if (Shows(mConnLost))
        ShowUpgradeError(Language(), tampered ? UpgradeMessage(Language(), kUnverifiedUpdateMessage)
                                              : UpgradeMessage(Language(), kDownloadFailedMessage,
                                                               UrlFileName(engine_.URL).c_str()));
    Stop();
}

void TUpgrader::HandleRefused() {
    if (FQueryInfoStage)
        ReportNoInfoFile();
    else
        ReportDownloadFailed(false);
}

// A new run begins without the files of an earlier one that never got installed.
void TUpgrader::StartDownloads() {
    SetQInfoStage(false);
    FDownloaded.clear();
    DeleteUnlistedTempFiles(ProgramFolder(), {});
    std::error_code ec;
    fs::remove(ProgramFolder() / kManifestName, ec);
    engine_.MaxBodySize = MaxFileSize;
    if (Wizard.Enabled) {
        auto* form = new TUpgradeProgressForm(Language(), ApplicationTitle, Wizard.StayOnTop);
        form->OnAbortRequested = [this] { Abort(); };
        progress_ = form;
        form->show();
    }
    FCurrentFileIndex = 0;
    DownloadNext();
}

// Starts the file at the current index, or finishes when the queue is done. The index
// advances when that file's transfer has ended.
void TUpgrader::DownloadNext() {
    if (FAborted) return;
    while (FCurrentFileIndex < FDownloadQueue.size()) {
        const std::string& url = FDownloadQueue[FCurrentFileIndex++].url;
        std::string name = UrlFileName(url);
        // A name that would point at the folder itself is never written.
        if (!IsInstallableFileName(name)) continue;
        if (progress_)
            progress_->ShowFile(url, static_cast<int>(FCurrentFileIndex),
                                static_cast<int>(FDownloadQueue.size()));
        FCurrentFileName = (ProgramFolder() / (name + kPartialFileSuffix)).string();
        FCurrentFileTime = QDateTime();
        engine_.URL = url;
        UseCredentialsFor(url);
        engine_.OutputFileName = FCurrentFileName;
        engine_.Read();
        return;
    }
    FinishDownloads();
}

void TUpgrader::HandleHeaderInfo(const THttpHeaderInfo& info, bool& continueDownload) {
    if (FQueryInfoStage) return;
    FCurrentFileTime = info.LastModified;
    if (progress_) progress_->ShowFileSize(info.ContentLength);
    if (MiscFilesUpgrade == mfuOnlyIfSizeDifferent &&
        UrlFileName(engine_.URL) == site_.ExecutablePath.filename().string()) {
        std::error_code ec;
        auto size = fs::file_size(site_.ExecutablePath, ec);
        if (!ec && static_cast<int64_t>(size) == info.ContentLength) continueDownload = false;
    }
}

void TUpgrader::HandleProgress(const THttpProgress& progress) {
    if (FQueryInfoStage || !progress_) return;
    int overall = OverallPercent(progress.PercentDone, static_cast<int>(FCurrentFileIndex) - 1,
                                 static_cast<int>(FDownloadQueue.size()));
    progress_->ShowProgress(progress.PercentDone, overall, progress.TransferRate,
                            progress.EstimatedTimeLeft);
}

void TUpgrader::HandleDone() {
    if (FCurrentFileTime.isValid()) SetModificationTime(FCurrentFileName, FCurrentFileTime);
    const TReleaseFile& file = FDownloadQueue[FCurrentFileIndex - 1];
    fs::path installable = ProgramFolder() / (UrlFileName(file.url) + kTempFileSuffix);
    TCommitResult result = CommitDownload(FCurrentFileName, installable, file.sha256);
    auto sha256 = result == TCommitResult::Committed ? Sha256OfFile(installable) : std::nullopt;
    if (!sha256) {
        ReportDownloadFailed(result == TCommitResult::Mismatch);
        return;
    }
    // A later file of the same name has replaced the earlier one's download.
    std::string name = UrlFileName(file.url);
    std::erase_if(FDownloaded, [&](const TManifestEntry& entry) { return entry.name == name; });
    FDownloaded.push_back({name, *sha256});
    DownloadNext();
}

// With the progress window open the hand-over waits until the user closes it; closing it
// with the abort question answered Yes prevents the restart.
void TUpgrader::FinishDownloads() {
    if (!progress_) {
        HandOver();
        return;
    }
    progress_->SetFinished();
    progress_->OnClosed = [this] {
        if (!FAborted) HandOver();
    };
}

// The helper gets the list of the files downloaded in this run, with their checksums, and
// installs those alone; it names the release when it starts the program again.
void TUpgrader::HandOver() {
    std::string params = "+" + RestartParams + std::to_string(static_cast<int>(FUpdateMethod));
    auto manifest = WriteManifest(ProgramFolder(), FDownloaded);
    if (!manifest) return ReportNotWritten((ProgramFolder() / kManifestName).string());
    QProcess helper;
    helper.setArguments({QString::fromStdString(std::string(kManifestOption) + *manifest),
                         QString::fromStdString(std::string(kReleaseOption) + FOfferedRelease),
                         QString::fromStdString(site_.ExecutablePath.string()),
                         QString::fromStdString(params)});
    fs::path copy = HelperPath();
    helper.setProgram(QString::fromStdString(copy.string()));
    bool started = CopyHelper(site_.HelperProgram, copy) && helper.startDetached();
    // A temporary folder that refuses the copy or its running (mounted noexec): the installed
    // helper runs itself, never a file some other user left under that name.
    if (!started) {
        helper.setProgram(QString::fromStdString(site_.HelperProgram.string()));
        started = helper.startDetached();
    }
    // Without a helper nothing would start the program again: it keeps running, and the
    // downloaded files wait for the next hand-over.
    if (!started) {
        ShowUpgradeError(Language(), UpgradeMessage(Language(), kHelperNotStartedMessage,
                                                    helper.program().toUtf8().constData()));
        return;
    }
    FRestarting = true;
    if (OnDoOwnCloseAppMethod)
        OnDoOwnCloseAppMethod();
    else
        QCoreApplication::quit();
}

void TUpgrader::HandleHTTPError(int status) {
    if (FQueryInfoStage) {
        ReportNoInfoFile();
        return;
    }
    // A signed release is installed whole or not at all: skipping one of its files would
    // leave the program part on the new release and part on the old one.
    if (!PublicKey.empty()) return ReportSignedFileLost(status);
    if (Shows(mLostFile) && AskSkipMissingFile(Language(), UrlFileName(engine_.URL), status))
        DownloadNext();
    else
        Abort();
}

// Ends the run: a file the server does not have is named as missing, any other refusal as a
// file that did not arrive.
void TUpgrader::ReportSignedFileLost(int status) {
    if (status != 404 && status != 410) return ReportDownloadFailed(false);
    if (Shows(mLostFile))
        ShowUpgradeError(Language(), UpgradeMessage(Language(), kMissingFileMessage,
                                                    UrlFileName(engine_.URL).c_str()));
    Stop();
}

void TUpgrader::HandleConnLost() {
    if (Shows(mConnLost)) ShowUpgradeError(Language(), UpgradeMessage(Language(), 30));
    Stop();
}

void TUpgrader::HandleHostUnreachable() {
    if (FIsAutoCheck) {
        FAutoCheckDone = false;
        ++unreachableChecks_;
        SetAutoCheck(autoCheck_);
    } else if (Shows(mHostUnreachable)) {
        ShowUpgradeError(Language(), UpgradeMessage(Language(), 26, engine_.HostName().c_str()));
    }
    Stop();
}

// Only the update server itself may ask for the password, over https: anyone else asking
// could be fishing for it.
void TUpgrader::HandlePasswordRequest(bool& tryAgain) {
    if (!Shows(mPasswordRequest) || !IsUpdateServer(engine_.Results().HTTPEffectiveURL)) return;
    if (!TUpgradePasswordForm::Ask(Language(), engine_.FileName(), HTTPUsername, HTTPPassword)) {
        Abort();
        return;
    }
    engine_.HTTPUsername = HTTPUsername;
    engine_.HTTPPassword = HTTPPassword;
    tryAgain = true;
}

bool TUpgrader::IsUpdateServer(const std::string& url) const {
    QUrl asked(QString::fromStdString(WebAddress(url)));
    QUrl server(QString::fromStdString(WebAddress(InfoFileURL)));
    return asked.scheme().compare("https", Qt::CaseInsensitive) == 0 &&
           server.scheme().compare("https", Qt::CaseInsensitive) == 0 &&
           asked.host() == server.host() && asked.port(443) == server.port(443);
}

// The password entered in the password window goes to the update server alone.
void TUpgrader::UseCredentialsFor(const std::string& url) {
    bool server = IsUpdateServer(url);
    engine_.HTTPUsername = server ? HTTPUsername : std::string();
    engine_.HTTPPassword = server ? HTTPPassword : std::string();
}

// The only failure that comes without a further event: the file could not be created in the
// program folder. The run ends here with a report instead of waiting for a file that never
// arrives.
void TUpgrader::HandleAnyError() {
    if (engine_.Results().HTTPOutputError.empty()) return;
    ReportNotWritten(FCurrentFileName);
    Abort();
}

void TUpgrader::ReportNotWritten(const std::string& file) {
    ShowUpgradeError(Language(), UpgradeMessage(Language(), kNotWrittenMessage, file.c_str()));
}

}  // namespace talvoro
