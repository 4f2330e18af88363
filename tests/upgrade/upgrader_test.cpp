/*
 * Drives TUpgrader end to end against a loopback HTTP server. The fixture copies a client program
 * into a folder with blanks in its path, serves an information file and release files from state
 * shared with the server threads under one mutex, and records close requests and opened pages. The
 * client program and the setup script append lines to runs.log beside themselves, so tests read
 * the upgrade's course from that log: the old client ends, the helper puts files in place, and the
 * client restarts with /afterupgrade and an /installed= or /notinstalled= flag. WindowDriver
 * answers and counts the question, progress, password and message windows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "shell/settings.h"
#include "support/temp_dir.h"
#include "upgrade/helper/upgrade_helper.h"
#include "upgrade/loopback_server.h"
#include "upgrade/tls_certificate.h"
#include "upgrade/update_integrity.h"
#include "upgrade/upgrader.h"
#include "upgrade/window_driver.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::ReadFileBytes;
using test::RunUntil;
using test::TempDir;
using test::WindowDriver;
using test::WriteFileBytes;

// Sent with every file; the installed client's modification time must equal kLastModifiedSecs, the
// same instant in seconds since the epoch.
const char* kLastModified = "Wed, 21 Oct 2015 07:28:00 GMT";
const qint64 kLastModifiedSecs = 1445412480;
// The replacement client logs "new" and its arguments into runs.log beside itself, so a restart
// and its flags are visible.
const std::string kNewClient = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/runs.log\"\n";
// The setup script pauses briefly before logging, so the log shows whether the restart waited for
// it.
const std::string kSetup = "#!/bin/sh\nsleep 0.2\necho setup >> \"$(dirname \"$0\")/runs.log\"\n";
// A signed information file must say until when it is good.
const std::string kFresh = "#expires=2099-12-31\r\n";

// Whole: at once; Short: half the body, then the connection closes; Stalled: half the body,
// then nothing until the test ends; Gated: half the body, the rest once `release` is set.
enum class Serve { Whole, Short, Stalled, Gated };

// A program folder with blanks in its path, holding a stand-in client, and an update server.
class UpgraderTest : public testing::Test {
  protected:
    // Copies the client program into the program folder, registers the server's answers, starts
    // the server and points the upgrader at it.
    void SetUp() override {
        fs::create_directories(folder);
        fs::copy_file(fs::path(TALVORO_BIN_DIR) / "upgrade_stand_in", exe);
        AnswerUpdates(server.http);
        server.Start();
        Configure(upgrader);
    }
    // The test's update server and version, in English, as a development build that installs
    // unsigned releases; closing and opening pages are noted.
    void Configure(TUpgrader& component) {
        component.InfoFileURL = server.Url("/update/update.inf");
        component.VersionNumber = "2012070200";
        component.Wizard.Language = wlEnglish;
        component.InstallsUnsigned = true;
        // Instead of closing the app, records the request and writes the quit file, the same file
        // TearDown writes to end the started client.
        component.OnDoOwnCloseAppMethod = [this] {
            closeRequested = true;
            WriteFileBytes(folder / "quit", "");
        };
        component.OpenURL = [this](const std::string& url) { opened.push_back(url); };
    }
    // The update server's answers: the information file (behind a password when
    // protectInfo) and the offered files.
    void AnswerUpdates(httplib::Server& http) {
        http.Get("/update/update.inf", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++infoRequests;
            // With protectInfo set, any request without exactly the expected Basic credentials
            // gets 401 with a Basic challenge, which is what leads the upgrader to ask for a
            // password.
            if (protectInfo && req.get_header_value("Authorization") != "Basic dXBkOnNlY3JldA==") {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"updates\"");
                return;
            }
            res.set_content(info, "text/plain");
        });
        // Every file request is counted and its Authorization header appended, so tests can show
        // that no credentials reached the file host.
        http.Get("/files/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++fileRequests;
            fileCredentials += req.get_header_value("Authorization");
            auto it = files.find(req.matches[1]);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_header("Last-Modified", kLastModified);
            std::string body = it->second;
            // Only the file named client follows clientServe; every other file is served whole.
            Serve serve = it->first == "client" ? clientServe : Serve::Whole;
            if (serve == Serve::Whole) {
                res.set_content(body, "application/octet-stream");
                return;
            }
            // A content provider lets the body be sent in parts, so the transfer can be cut or
            // held half way.
            res.set_content_provider(
                body.size(), "application/octet-stream",
                [this, body, serve](size_t offset, size_t, httplib::DataSink& sink) {
                    // Short: returning false after the first half drops the connection with the
                    // body incomplete.
                    if (offset > 0 && serve == Serve::Short) return false;
                    size_t half = body.size() / 2;
                    // The first call writes only half, and the provider is called again at the new
                    // offset.
                    if (offset == 0) return sink.write(body.data(), half);
                    std::unique_lock lock(mutex);
                    // Stalled and Gated wait here for `release`, for at most 10 seconds so a stuck
                    // test still ends. After that, only Gated sends the rest; Stalled fails the
                    // transfer.
                    released.wait_for(lock, std::chrono::seconds(10), [this] { return release; });
                    return serve == Serve::Gated &&
                           sink.write(body.data() + half, body.size() - half);
                });
        });
    }
    // Releases any held transfer so the server threads can finish, then ends the started client
    // and reaps it.
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        if (clientPid > 0) {
            WriteFileBytes(folder / "quit", "");
            waitpid(clientPid, nullptr, 0);
        }
    }

    // Replaces what the server offers, under the mutex that the handler threads also take.
    void Offer(const std::string& text, std::map<std::string, std::string> offered = {}) {
        std::lock_guard lock(mutex);
        info = text;
        files = std::move(offered);
    }
    std::string FileUrl(const std::string& name) { return server.Url("/files/" + name); }

    // Starts the stand-in client and waits until it runs.
    void StartClient() {
        // The client is started with no arguments and logs "old" once it runs.
        clientPid = StartProgram(exe, "");
        ASSERT_GT(clientPid, 0);
        ASSERT_TRUE(RunUntil([&] { return Runs() == "old\n"; }));
    }
    std::string Runs() { return ReadFileBytes(folder / "runs.log"); }
    // Starts the stand-in client and checks: the offered kNewClient replaces it, and it is
    // started again.
    void UpgradeTheRunningClient() {
        StartClient();
        upgrader.CheckUpdate();
        ASSERT_TRUE(
            RunUntil([&] { return Runs().find("new /afterupgrade") != std::string::npos; }, 30000))
            << Runs();
        // The old client ended, then the new one started with the restart flag and the installed
        // version.
        EXPECT_EQ(Runs(), "old\nended\nnew /afterupgrade /installed=2012070201\n");
        EXPECT_EQ(ReadFileBytes(exe), kNewClient);
        // No .uTMP download is left once the helper has installed it.
        EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    }
    // The names in the program folder with `extension`.
    std::vector<std::string> FilesEndingIn(const std::string& extension) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == extension) names.push_back(entry.path().filename());
        return names;
    }
    std::vector<std::string> TempFiles() { return FilesEndingIn(".uTMP"); }
    // An information file offering the client `body` at version 2012070201, with its checksum.
    std::string CheckedRelease(const std::string& body) {
        return "#version=2012070201\r\n#url=" + FileUrl("client") +
               "\r\n#sha256=" + Sha256Hex(body) + "\r\n";
    }
    // A new signing key, whose public key the upgrader now trusts.
    std::string TrustNewKey() {
        std::string key = GenerateSigningKey();
        // Sets upgrader.PublicKey, so offered files must now verify against it; the private key is
        // returned for signing offers.
        upgrader.PublicKey = PublicKeyHex(key).value();
        return key;
    }
    // Runs the check to its quiet end: no transfer, no window.
    void CheckAndSettle() {
        // RunUntil with a predicate that is never true just runs the event loop for the given
        // milliseconds. The check counts as settled once the upgrader is idle and no modal window
        // is open.
        upgrader.CheckUpdate();
        RunUntil([&] { return false; }, 100);
        ASSERT_TRUE(
            RunUntil([&] { return !upgrader.Busy() && !QApplication::activeModalWidget(); }));
        RunUntil([&] { return false; }, 100);
    }

    TempDir temp;
    fs::path folder = temp.path() / "my app folder";
    fs::path exe = folder / "client";
    fs::path tempFolder = temp.path();
    LoopbackServer server;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::string info;
    std::map<std::string, std::string> files;
    Serve clientServe = Serve::Whole;
    bool protectInfo = false;
    int infoRequests = 0;
    int fileRequests = 0;
    std::string fileCredentials;  // the Authorization headers the file requests carried
    // Built from the client path, the installed helper and the temp folder. Tests build more
    // TUpgrader objects the same way to act as a new start of the program.
    TUpgrader upgrader{{exe, fs::path(TALVORO_BIN_DIR) / kInstalledHelperName, tempFolder}};
    WindowDriver driver;
    bool closeRequested = false;
    std::vector<std::string> opened;
    int clientPid = -1;
};

TEST_F(UpgraderTest, SelfUpgradeReplacesTheRunningProgramAndRestartsIt) {
    // url0 ends in "/files/" with no file name.
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n#url0=" + FileUrl("") +
              "\r\n#message={Better calls}\r\n",
          {{"client", kNewClient}});
    ASSERT_NO_FATAL_FAILURE(UpgradeTheRunningClient());
    // The installed client takes the server's Last-Modified time, compared as ticks of the
    // filesystem clock.
    EXPECT_EQ(fs::last_write_time(exe).time_since_epoch(),
              fs::file_time_type::clock::from_sys(
                  std::chrono::sys_seconds(std::chrono::seconds(kLastModifiedSecs)))
                  .time_since_epoch());
    EXPECT_TRUE(upgrader.Restarting());
    EXPECT_TRUE(closeRequested);
    EXPECT_EQ(driver.questions, 1);
    EXPECT_EQ(driver.progressWindows, 1);
    EXPECT_EQ(fileRequests, 1);  // the URL without a file name was passed over
    // The helper ran from its copy in the temp folder.
    EXPECT_TRUE(fs::exists(tempFolder / kHelperCopyName));

    TUpgrader next({exe, {}, tempFolder});  // a new start removes the helper's copy
    EXPECT_FALSE(fs::exists(tempFolder / kHelperCopyName));
}

// What an earlier run left, or someone planted, is never installed with the release.
TEST_F(UpgraderTest, SignedReleaseIsInstalledAndTheClientRestartedIntoIt) {
    // Signed with the trusted key and fresh, so the release is installed like an unsigned one in a
    // development build.
    std::string key = TrustNewKey();
    Offer(SignInfoFile(CheckedRelease(kNewClient) + kFresh, key).value(), {{"client", kNewClient}});
    // A leftover .uTMP and a symlinked .uTMP lie in the folder, but only the files the hand-over
    // lists are installed.
    WriteFileBytes(folder / "stale.uTMP", "left by an aborted run");
    WriteFileBytes(temp.path() / "outside", kNewClient);
    fs::create_symlink(temp.path() / "outside", folder / "linked.uTMP");
    ASSERT_NO_FATAL_FAILURE(UpgradeTheRunningClient());
    EXPECT_EQ(FilesEndingIn(".uPART"), std::vector<std::string>{});
    // Neither leftover got installed under its name without the extension.
    EXPECT_FALSE(fs::exists(folder / "stale"));
    EXPECT_FALSE(fs::exists(folder / "linked"));
    EXPECT_FALSE(fs::exists(folder / kManifestName));
    // The symlink's target outside the folder keeps its content.
    EXPECT_EQ(ReadFileBytes(temp.path() / "outside"), kNewClient);
}

// A file of the release blocked by a folder of its name: the helper keeps the old program
// whole and says so when it starts it again; that start tells the user and offers the release
// no more.
TEST_F(UpgraderTest, AFailedInstallIsToldAfterTheRestartAndNotOfferedAgain) {
    // A non-empty directory stands where data would go, so the helper cannot put the file in
    // place.
    fs::create_directories(folder / "data" / "in use");
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n#url0=" + FileUrl("data") +
              "\r\n",
          {{"client", kNewClient}, {"data", "new data"}});
    std::string installed = ReadFileBytes(exe);
    StartClient();
    upgrader.CheckUpdate();
    // The helper restarts the old client with /notinstalled and the version; "ended" appears twice
    // because that client ends as well.
    const std::string told = "old\nended\nold /afterupgrade /notinstalled=2012070201\nended\n";
    ASSERT_TRUE(RunUntil([&] { return Runs() == told; }, 30000)) << Runs();
    EXPECT_EQ(ReadFileBytes(exe), installed);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});

    // A fresh upgrader, as the restarted program would create.
    TUpgrader restarted({exe, fs::path(TALVORO_BIN_DIR) / kInstalledHelperName, tempFolder});
    Configure(restarted);
    const QString notInstalled = UpgradeMessage(wlEnglish, kNotInstalledMessage,
                                                restarted.ApplicationTitle.toUtf8().constData());
    driver.boxTexts.clear();
    // AnnounceRestart reads the program's arguments; /notinstalled produces the not-installed
    // message.
    restarted.AnnounceRestart({"client", "/afterupgrade", "/notinstalled=2012070201"});
    EXPECT_EQ(driver.boxTexts, QStringList{notInstalled});
    int questions = driver.questions;
    restarted.CheckUpdate();  // a manual check says so again
    ASSERT_TRUE(RunUntil([&] { return driver.boxTexts.size() == 2; }));
    EXPECT_EQ(driver.boxTexts.back(), notInstalled);
    restarted.AutoCheckDelay = 10;
    restarted.IsOnline = [] { return true; };
    restarted.SetAutoCheck(true);  // an automatic one stays quiet
    // The third info request is the automatic check, after the helper-run check and the manual
    // one.
    ASSERT_TRUE(RunUntil([&] { return infoRequests == 3 && !restarted.Busy(); }));
    RunUntil([] { return false; }, 200);
    // The automatic check neither shows a box nor asks the question, so the release is no longer
    // offered.
    EXPECT_EQ(driver.boxTexts.size(), 2);
    EXPECT_EQ(driver.questions, questions);

    restarted.AnnounceRestart({"client", "/afterupgrade", "/installed=2012070201"});
    EXPECT_EQ(driver.boxTexts.back(),
              UpgradeMessage(wlEnglish, kInstalledMessage,
                             restarted.ApplicationTitle.toUtf8().constData()));
}

// The automatic check says nothing of a file it cannot trust, as of a release that is not
// newer; a newer release it does announce.
TEST_F(UpgraderTest, AutomaticCheckIsQuietOnAnUntrustedFileButAnnouncesANewerRelease) {
    std::string key = TrustNewKey();
    // A checked release with a message, which the announcement must carry.
    std::string release = CheckedRelease(kNewClient) + "#message={Better calls}\r\n";
    struct Case {
        const char* name;
        std::string info;
        bool withKey;
        QStringList said;
    } cases[] = {
        {"forged", SignInfoFile(release + kFresh, GenerateSigningKey()).value(), true, {}},
        {"stale", SignInfoFile(release + "#expires=2020-01-01\r\n", key).value(), true, {}},
        {"newer, not installed by this build", release, false,
         QStringList{UpgradeMessage(wlEnglish, kDownloadPageMessage,
                                    upgrader.ApplicationTitle.toUtf8().constData(),
                                    "\nBetter calls\n")}},
    };
    for (const auto& c : cases) {
        driver.boxTexts.clear();
        Offer(c.info, {{"client", kNewClient}});
        // A new upgrader for each case, so no automatic-check state carries over between cases.
        TUpgrader automatic({exe, fs::path(TALVORO_BIN_DIR) / kInstalledHelperName, tempFolder});
        Configure(automatic);
        automatic.PublicKey = c.withKey ? upgrader.PublicKey : "";
        // Without signing, a newer release is only announced with the download-page message.
        automatic.InstallsUnsigned = false;
        automatic.AutoCheckDelay = 10;
        automatic.IsOnline = [] { return true; };
        int before = infoRequests;
        automatic.SetAutoCheck(true);
        // Waits for the new request and the idle state; the short spin that follows lets a late
        // box show up before the comparison.
        ASSERT_TRUE(RunUntil([&] { return infoRequests > before && !automatic.Busy(); }));
        RunUntil([] { return false; }, 200);
        EXPECT_EQ(driver.boxTexts, c.said) << c.name;
    }
    // No case ever fetched a release file.
    EXPECT_EQ(fileRequests, 0);
}

// The list of files cannot be written beside them: nothing is handed over, and the user is
// told which file could not be written.
TEST_F(UpgraderTest, AManifestThatCannotBeWrittenEndsTheRunWithAReport) {
    // A non-empty directory holds the manifest's name, so writing the manifest fails.
    fs::create_directories(folder / kManifestName / "in the way");
    Offer(CheckedRelease(kNewClient), {{"client", kNewClient}});
    CheckAndSettle();
    // The report names the manifest path, and nothing is handed to the helper.
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, kNotWrittenMessage,
                                                          (folder / kManifestName).c_str())});
    EXPECT_FALSE(closeRequested);
    EXPECT_FALSE(upgrader.Restarting());
}

TEST_F(UpgraderTest, InformationFileThatCannotBeTrustedOffersNothing) {
    std::string key = GenerateSigningKey();
    std::string release = CheckedRelease(kNewClient);
    std::string unchecked = "#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n";
    std::string signedRelease = SignInfoFile(release + kFresh, key).value();
    std::string trusted = PublicKeyHex(key).value();
    // The signature line with its CRLF, reused for the moved-up case.
    std::string signatureLine = signedRelease.substr(release.size());
    std::string utf16;
    // The same UTF-16 rendering as in the integrity tests.
    for (char c : signedRelease)
        utf16 += std::string{c, '\0'};
    struct Case {
        const char* name;
        std::string publicKey;
        std::string info;
    } cases[] = {
        {"no signature", trusted, release},
        {"changed after signing", trusted,
         signedRelease.replace(signedRelease.find("070201"), 6, "070202")},
        {"signed by another key", trusted,
         SignInfoFile(release + kFresh, GenerateSigningKey()).value()},
        {"a file without its checksum", trusted, SignInfoFile(unchecked + kFresh, key).value()},
        {"no expiry", trusted, SignInfoFile(release, key).value()},
        {"a local file", "", "#version=2012070201\r\n#url=file://" + exe.string() + "\r\n"},
        {"a malformed checksum", "", unchecked + "#sha256=12ab\r\n"},
        {"the signature line moved up", trusted, signatureLine + release},
        {"signed UTF-16", trusted, "\xFF\xFE" + utf16},
        {"expired", trusted, SignInfoFile(release + "#expires=2020-01-01\r\n", key).value()},
        {"a small-order key", std::string(64, '0'), signedRelease},
    };
    // The no-update message is enabled too, so each case shows which message the refusal produces.
    upgrader.ShowMessages |= mNoUpdateAvailable;
    for (const auto& c : cases) {
        driver.boxTexts.clear();
        // An empty key is a build without a key, where the unsigned local-file and bad-checksum
        // cases are still refused.
        upgrader.PublicKey = c.publicKey;
        Offer(c.info, {{"client", kNewClient}});
        CheckAndSettle();
        // Every case is refused before the question is asked, and shows the unverified-update
        // message.
        EXPECT_EQ(driver.questions, 0) << c.name;
        EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, kUnverifiedUpdateMessage)})
            << c.name;
    }
    // No refused file ever led to a download.
    EXPECT_EQ(fileRequests, 0);
}

TEST_F(UpgraderTest, FileThatDoesNotArriveIntactIsNeverInstalled) {
    struct Case {
        const char* name;
        bool withKey;
        std::string served;
        int64_t maxFileSize;
        QString said;
    } cases[] = {
        {"tampered", false, kNewClient + "rm -rf ~\n", THttpDownloader::kDefaultMaxBodySize,
         UpgradeMessage(wlEnglish, kUnverifiedUpdateMessage)},
        {"tampered, signed release", true, kNewClient + "rm -rf ~\n",
         THttpDownloader::kDefaultMaxBodySize, UpgradeMessage(wlEnglish, kUnverifiedUpdateMessage)},
        {"larger than allowed", false, kNewClient, 16, UpgradeMessage(wlEnglish, 31, "client")},
    };
    for (const auto& c : cases) {
        driver.boxTexts.clear();
        std::string info = CheckedRelease(kNewClient);
        // Cleared each round, so only the signed case has a key; TrustNewKey sets a new one.
        upgrader.PublicKey.clear();
        if (c.withKey) info = SignInfoFile(info + kFresh, TrustNewKey()).value();
        // 16 bytes is below kNewClient's size, so the download exceeds the limit.
        upgrader.MaxFileSize = c.maxFileSize;
        Offer(info, {{"client", c.served}});
        CheckAndSettle();
        EXPECT_EQ(driver.boxTexts, QStringList{c.said}) << c.name;
        // Neither a finished download nor a part file remains after a refused one.
        EXPECT_EQ(TempFiles(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(FilesEndingIn(".uPART"), std::vector<std::string>{}) << c.name;
        EXPECT_FALSE(closeRequested) << c.name;
    }
}

TEST_F(UpgraderTest, OversizedInformationFileIsRefused) {
    upgrader.ShowMessages |= mNoInfoFile;
    // 64 << 10 = 65536 spaces push the file past the size allowed for an information file.
    Offer(CheckedRelease(kNewClient) + std::string(64 << 10, ' '), {{"client", kNewClient}});
    CheckAndSettle();
    EXPECT_EQ(driver.questions, 0);
    // The oversize file is reported through the no-information-file message that the flag above
    // enables.
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, 25)});
}

// The program ends (is killed) while a file downloads: nothing is left for the helper to
// install, and the next start clears the partial file away.
TEST_F(UpgraderTest, HalfDownloadedFileIsNeverInstalled) {
    // The client file stops half way and never completes.
    clientServe = Serve::Stalled;
    Offer(CheckedRelease(kNewClient), {{"client", kNewClient}});
    std::string installed = ReadFileBytes(exe);
    upgrader.CheckUpdate();
    // The part file appears once data arrives, while no .uTMP exists because the download never
    // finished.
    ASSERT_TRUE(RunUntil([&] { return fs::exists(folder / "client.uPART"); }));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});

    // Runs the helper's install step directly, as if the program had ended mid-download; with only
    // a part file there is nothing to install.
    EXPECT_FALSE(
        PutFilesInPlace(ParseHelperCommand({exe.string(), "+/afterupgrade0"}).value()).installed);
    EXPECT_EQ(ReadFileBytes(exe), installed);
    // A new start removes the leftover part file.
    TUpgrader next({exe, {}, tempFolder});
    EXPECT_EQ(FilesEndingIn(".uPART"), std::vector<std::string>{});
}

TEST_F(UpgraderTest, ASystemPackageIsOnlyToldOfANewerRelease) {
    // The program does not install itself, so a newer release is only announced.
    upgrader.InstallsItself = false;
    Offer(CheckedRelease(kNewClient) + "#message={Better calls}\r\n", {{"client", kNewClient}});
    CheckAndSettle();
    EXPECT_EQ(driver.questions, 0);
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(
                                   wlEnglish, 32, upgrader.ApplicationTitle.toUtf8().constData(),
                                   "\nBetter calls\n")});
    EXPECT_EQ(fileRequests, 0);
}

// Anyone between the user and the update server can write an unsigned information file: a
// build without a key only tells of the release and opens the download page.
TEST_F(UpgraderTest, WithoutAKeyANewerReleaseIsOnlyAnnounced) {
    upgrader.InstallsUnsigned = false;
    upgrader.DownloadPage = "talvoro.test/download.htm";
    Offer(CheckedRelease(kNewClient) + "#message={Better calls}\r\n", {{"client", kNewClient}});
    CheckAndSettle();
    EXPECT_EQ(driver.questions, 0);
    EXPECT_EQ(driver.boxTexts,
              QStringList{UpgradeMessage(wlEnglish, kDownloadPageMessage,
                                         upgrader.ApplicationTitle.toUtf8().constData(),
                                         "\nBetter calls\n")});
    EXPECT_EQ(opened, std::vector<std::string>{"http://talvoro.test/download.htm"});
    EXPECT_EQ(fileRequests, 0);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_FALSE(closeRequested);
}

TEST_F(UpgraderTest, ExternalSetupRunsTheSetupProgramThenRemovesIt) {
    // method=1 runs the downloaded file as a setup program.
    Offer("#version=2012070201\r\n#method=1\r\n#url=" + FileUrl("setup.exe") + "\r\n",
          {{"setup.exe", kSetup}});
    StartClient();
    std::string client = ReadFileBytes(exe);
    upgrader.CheckUpdate();
    ASSERT_TRUE(RunUntil(
        [&] {
            return Runs().find("old /afterupgrade /installed=2012070201\nended") !=
                   std::string::npos;
        },
        30000))
        << Runs();
    // The setup ran after the old client ended, and then the same client restarted.
    EXPECT_EQ(Runs(), "old\nended\nsetup\nold /afterupgrade /installed=2012070201\nended\n");
    // The setup program is removed after it runs.
    EXPECT_FALSE(fs::exists(folder / "setup.exe"));
    EXPECT_EQ(ReadFileBytes(exe), client);
}

TEST_F(UpgraderTest, NothingNewerIsReportedOnlyToAManualCheck) {
    // Applies the real client configuration, then points the URL back at the test server.
    ApplyClientConfiguration(upgrader);
    upgrader.InfoFileURL = server.Url("/update/update.inf");
    // The same version as VersionNumber, so nothing is newer.
    Offer("#version=2012070200\r\n#url=" + FileUrl("client") + "\r\n");
    CheckAndSettle();
    // A manual check reports "no update" under the wizard's title.
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, 24)});
    EXPECT_EQ(driver.boxTitles, QStringList{"Application update wizard"});

    upgrader.AutoCheckDelay = 10;
    upgrader.IsOnline = [] { return true; };
    upgrader.SetAutoCheck(true);
    ASSERT_TRUE(RunUntil([&] { return infoRequests == 2 && !upgrader.Busy(); }));
    RunUntil([&] { return false; }, 200);
    EXPECT_EQ(driver.boxTexts.size(), 1);
    EXPECT_EQ(infoRequests, 2);  // the automatic check runs once
    EXPECT_EQ(fileRequests, 0);
}

TEST_F(UpgraderTest, AutomaticCheckFollowsTheSettingAndRetriesAnUnreachableServer) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"0", false}, {"1", true}, {"", true}, {"no", true}};
    for (const auto& c : cases) {
        WriteSetting("autoupgrade", c.value);
        EXPECT_EQ(AutoUpgradeEnabled(), c.on) << c.value;
    }

    int ticks = 0;
    // Port 1 on loopback, where nothing answers.
    upgrader.InfoFileURL = "http://127.0.0.1:1/update/update.inf";
    upgrader.ShowMessages |= mHostUnreachable;  // an automatic check still shows nothing
    upgrader.AutoCheckDelay = 20;
    // Always online; each call is counted, so ticks count the attempts.
    upgrader.IsOnline = [&] { return ++ticks > 0; };
    upgrader.SetAutoCheck(true);
    EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }));
    // Each retry waits twice as long as the one before (20, 40, 80 ... ms), not 20 ms each.
    RunUntil([] { return false; }, 1000);
    // Doubling from 20 ms gives 20 + 40 + 80 + 160 + 320 = 620 ms for five waits, so only a few
    // attempts fit in about a second; 7 leaves room for timing.
    EXPECT_LE(ticks, 7);
    upgrader.SetAutoCheck(false);
    EXPECT_TRUE(driver.boxTexts.isEmpty());
}

// The password window serves only the update server itself over https, in signed builds too;
// the credentials go to that server alone, never to the host of the release files. The server's
// certificate is vouched for by the operator's own authority, as the platform's is.
TEST_F(UpgraderTest, PasswordWindowOnlyForTheUpdateServerOverHttps) {
    // Writes a certificate and key for the loopback host and serves the same answers over TLS.
    test::TlsFiles tls = test::WriteLoopbackCertificate(temp.path());
    LoopbackServer secure(tls.certificate.string(), tls.key.string());
    AnswerUpdates(secure.http);
    secure.Start();
    // The CA variable is set only while ApplyClientConfiguration reads it, so the upgrader trusts
    // the loopback certificate.
    setenv("TALVORO_PLATFORM_CA_FILE", tls.certificate.c_str(), 1);
    ApplyClientConfiguration(upgrader);
    unsetenv("TALVORO_PLATFORM_CA_FILE");
    // Restores the test settings over the client configuration.
    Configure(upgrader);
    protectInfo = true;
    int windows = 0;
    QString label;
    // The password window gets fixed credentials and is confirmed.
    driver.password = [&](TUpgradePasswordForm* form) {
        ++windows;
        label = form->Label1->text();
        form->UsernameEdit->setText("upd");
        form->PasswordEdit->setText("secret");
        form->OKBtn->click();
    };
    // Still the plain http server: the 401 there opens no password window.
    CheckAndSettle();  // over http
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(upgrader.HTTPUsername, "");

    // Files are still served by the plain http server, a different host from the info file.
    upgrader.InfoFileURL = secure.Url("/update/update.inf");
    Offer(SignInfoFile(CheckedRelease(kNewClient) + kFresh, TrustNewKey()).value(),
          {{"client", kNewClient}});
    StartClient();
    upgrader.CheckUpdate();
    ASSERT_TRUE(
        RunUntil([&] { return Runs().find("new /afterupgrade") != std::string::npos; }, 30000))
        << Runs();
    // One password window, naming the info file.
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(label.contains("\"update.inf\"")) << label.toStdString();
    EXPECT_EQ(upgrader.HTTPUsername, "upd");
    EXPECT_EQ(infoRequests, 3);  // the refused check, then the file once without and once with
    EXPECT_EQ(fileRequests, 1);
    // The file host received no Authorization header.
    EXPECT_EQ(fileCredentials, "");
}

TEST_F(UpgraderTest, ShortFileShowsConnectionLostAndLeavesNoFile) {
    // The connection drops half way through the client file.
    clientServe = Serve::Short;
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n", {{"client", kNewClient}});
    CheckAndSettle();
    // The user is told the connection was lost.
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, 30)});
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_FALSE(closeRequested);
}

TEST_F(UpgraderTest, AbortFromTheProgressWindowPreventsTheRestart) {
    struct Case {
        Serve serve;
        // A complete download stays until the next run or hand-over clears it: only the
        // files a hand-over lists are ever installed.
        std::vector<std::string> left;
    } cases[] = {{Serve::Stalled, {}}, {Serve::Whole, {"client.uTMP"}}};
    // Both cases abort: mid-transfer for Stalled, at the finished state for Whole.
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n", {{"client", kNewClient}});
    for (const auto& c : cases) {
        clientServe = c.serve;
        driver.boxTexts.clear();
        bool whenFinished = c.serve == Serve::Whole;
        // Runs on each progress update; it closes the window once its condition holds, and the
        // driver's default answer to the question is what aborts.
        driver.progress = [this, whenFinished](TUpgradeProgressForm* form) {
            if (!(whenFinished ? form->Finished() : form->ProgressCurrentFile->value() > 0)) return;
            if (!whenFinished) upgrader.CheckUpdate();  // does nothing while a file downloads
            form->close();
        };
        CheckAndSettle();
        EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, 27)});
        // An aborted complete download keeps its .uTMP, but nothing is installed from it.
        EXPECT_EQ(TempFiles(), c.left);
        EXPECT_FALSE(closeRequested);
        EXPECT_FALSE(upgrader.Restarting());
    }
    // One info request for each case; the CheckUpdate made during the download added none.
    EXPECT_EQ(infoRequests, 2);
}

TEST_F(UpgraderTest, DownloadEndingWhileTheAbortQuestionIsOpenCanStillBeInstalled) {
    // Half the client arrives; the rest waits for `release`.
    clientServe = Serve::Gated;
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n", {{"client", kNewClient}});
    // Closes the window mid-transfer, and clicks Finish once the download is done.
    driver.progress = [](TUpgradeProgressForm* form) {
        if (form->Finished())
            form->FinishBtn->click();
        else if (form->ProgressCurrentFile->value() > 0)
            form->close();
    };
    driver.box = [&](QMessageBox* box) {  // the download ends meanwhile; the user says No
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        // Runs the event loop inside the box handler until the download has finished, so the No
        // answer comes after completion.
        RunUntil([&] { return !upgrader.Busy(); });
        box->button(QMessageBox::No)->click();
    };
    ASSERT_NO_FATAL_FAILURE(CheckAndSettle());
    // After No, the completed download still leads to the hand-over and the close.
    ASSERT_TRUE(RunUntil([&] { return closeRequested; }));
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, 27)});
    EXPECT_TRUE(upgrader.Restarting());
}

TEST_F(UpgraderTest, MissingFileAsksWhetherToSkipIt) {
    // The missing file comes first, so its error shows before any other download.
    Offer("#version=2012070201\r\n#url=" + FileUrl("absent") + "\r\n#url2=" + FileUrl("client") +
              "\r\n",
          {{"client", kNewClient}});
    // No to skipping the file.
    driver.box = [](QMessageBox* box) { box->button(QMessageBox::No)->click(); };
    CheckAndSettle();
    // The box title carries the HTTP status.
    EXPECT_EQ(driver.boxTitles, QStringList{"Error #404"});
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, 28, "absent")});
    EXPECT_EQ(fileRequests, 1);  // No: the run ends
    EXPECT_FALSE(closeRequested);
}

TEST_F(UpgraderTest, MissingFileOfASignedReleaseEndsTheRunWithoutAskingToSkipIt) {
    // The missing file has a checksum too, and the sha256_1 line gives the second file's checksum.
    const std::string info = "#version=2012070201\r\n#url=" + FileUrl("absent") +
                             "\r\n#sha256=" + Sha256Hex("x") + "\r\n#url1=" + FileUrl("client") +
                             "\r\n#sha256_1=" + Sha256Hex(kNewClient) + "\r\n" + kFresh;
    Offer(SignInfoFile(info, TrustNewKey()).value(), {{"client", kNewClient}});
    CheckAndSettle();
    EXPECT_EQ(driver.boxTexts,
              QStringList{UpgradeMessage(wlEnglish, kMissingFileMessage, "absent")});
    // One request: the run stops at the first missing file without asking.
    EXPECT_EQ(fileRequests, 1);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    EXPECT_FALSE(closeRequested);
}

TEST_F(UpgraderTest, FileThatCannotBeCreatedEndsTheRunWithAReport) {
    // A directory at client.uPART prevents the part file from being created.
    fs::create_directory(folder / "client.uPART");
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n", {{"client", kNewClient}});
    CheckAndSettle();
    EXPECT_EQ(driver.boxTexts, QStringList{UpgradeMessage(wlEnglish, kNotWrittenMessage,
                                                          (folder / "client.uPART").c_str())});
    EXPECT_FALSE(closeRequested);
    // No progress window remains visible after the report.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<TUpgradeProgressForm*>(w) && w->isVisible());
}

TEST_F(UpgraderTest, WithoutAHelperTheProgramKeepsRunning) {
    // A helper path where no file exists.
    TUpgrader lone({exe, temp.path() / "no-helper", tempFolder});
    Configure(lone);
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n", {{"client", kNewClient}});
    lone.CheckUpdate();
    ASSERT_TRUE(RunUntil([&] { return !driver.boxTexts.isEmpty(); }));
    // The report names the helper path that could not be started.
    EXPECT_EQ(driver.boxTexts[0], UpgradeMessage(wlEnglish, kHelperNotStartedMessage,
                                                 (temp.path() / "no-helper").c_str()));
    EXPECT_FALSE(closeRequested);
    EXPECT_FALSE(lone.Restarting());
    EXPECT_EQ(TempFiles(), std::vector<std::string>{"client.uTMP"});  // kept for the next time
}

TEST_F(UpgraderTest, SameSizedExecutableIsNotDownloadedAgainWhenAsked) {
    // Files whose size matches the installed one are skipped.
    upgrader.MiscFilesUpgrade = mfuOnlyIfSizeDifferent;
    std::string installed = ReadFileBytes(exe);
    // The offered client has the installed client's size, so it is skipped, while lang.ini is new
    // and gets installed.
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n#url0=" + FileUrl("lang.ini") +
              "\r\n",
          {{"client", std::string(installed.size(), 'n')}, {"lang.ini", "[main]\r\n"}});
    CheckAndSettle();
    // The helper still restarts the old client as installed, and since the client was never
    // started there is no "old" or "ended" before that line.
    ASSERT_TRUE(RunUntil([&] {
        return Runs() == "old /afterupgrade /installed=2012070201\nended\n";
    })) << Runs();
    EXPECT_EQ(ReadFileBytes(exe), installed);
    EXPECT_EQ(ReadFileBytes(folder / "lang.ini"), "[main]\r\n");
}

// Anyone on the way can write an unsigned file: its address is never opened, only the
// operator's own download page.
TEST_F(UpgraderTest, RedirectMethodOpensTheFirstUrlOfASignedFileOnly) {
    // method=2 with a schemeless page address and a fresh expiry.
    const std::string redirect =
        "#version=2012070201\r\n#method=2\r\n#url=talvoro.test/release.htm\r\n" + kFresh;
    // The operator's page, opened instead for the unsigned case.
    upgrader.DownloadPage = "operator.test/download.htm";
    struct Case {
        const char* name;
        bool withKey;
        const char* opened;
    } cases[] = {
        {"signed", true, "http://talvoro.test/release.htm"},
        {"unsigned", false, "http://operator.test/download.htm"},
    };
    for (const auto& c : cases) {
        opened.clear();
        upgrader.PublicKey.clear();
        // No files are offered, because a redirect downloads nothing.
        Offer(c.withKey ? SignInfoFile(redirect, TrustNewKey()).value() : redirect);
        CheckAndSettle();
        EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.name;
    }
    // Each case asked the question once.
    EXPECT_EQ(driver.questions, 2);
    EXPECT_EQ(driver.progressWindows, 0);
    EXPECT_EQ(fileRequests, 0);
}

TEST_F(UpgraderTest, LaterAnswerDownloadsNothing) {
    Offer("#version=2012070201\r\n#url=" + FileUrl("client") + "\r\n", {{"client", kNewClient}});
    // The question is answered Later.
    driver.question = [](TUpgradeQuestionForm* form) { form->LaterBtn->click(); };
    CheckAndSettle();
    EXPECT_EQ(driver.questions, 1);
    EXPECT_EQ(fileRequests, 0);
}

// Each file owns an equal share of the bar: the second of two files at 100 gives 100, and the
// first at 100 gives 50.
TEST(OverallPercent, SharesTheBarAmongTheFiles) {
    struct Case {
        int current, index, count, overall;
    } cases[] = {
        {50, 0, 1, 50}, {100, 0, 2, 50}, {100, 1, 2, 100}, {50, 1, 3, 49}, {99, 2, 3, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(OverallPercent(c.current, c.index, c.count), c.overall)
            << c.current << " " << c.index << "/" << c.count;
}

}  // namespace
}  // namespace talvoro
