/*
 * Drives THttpDownloader against an in-process loopback HTTP server and an HTTPS one with a
 * freshly made self-signed certificate. It checks the order of the callbacks, what lands in memory
 * or in the output file, and what Results reports. Recorder hooks every callback, logs event names
 * in order and flags any callback that runs off the main thread. Fetch sets the URL, starts Read
 * and pumps the Qt event loop until Recorder sees a terminal event. The stalling server handlers
 * share mutex, release and the condition variable with TearDown, which wakes them.
 * ComputeProgress, FileName and HostName are also checked directly, with no network.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "support/temp_dir.h"
#include "upgrade/connect_proxy.h"
#include "upgrade/http_downloader.h"
#include "upgrade/loopback_server.h"
#include "upgrade/tls_certificate.h"

namespace talvoro {
namespace {

using test::LoopbackServer;
using test::ReadFileBytes;
using test::RunUntil;
using test::TempDir;

// The header tests expect this 10000-byte size as ContentLength, and /chunked serves it in
// 1000-byte pieces; kBigBody is 8 << 20 = 8,388,608 bytes, the file size the coalescing test waits
// for.
const std::string kBody(10000, 'x');
const std::string kBigBody(8 << 20, 'b');

// Records the engine's events in order and checks that each runs on the main thread.
struct Recorder {
    // Installs one handler per engine callback; each one goes through note, so the thread check
    // and the event log cover every callback.
    explicit Recorder(THttpDownloader& engine) {
        auto note = [this](const std::string& event) {
            if (QThread::currentThread() != qApp->thread()) offThread = true;
            events.push_back(event);
        };
        engine.OnHeaderInfo = [this, note](const THttpHeaderInfo& info, bool& go) {
            note("header");
            header = info;
            // go is the handler's out-parameter; setting continueDownload to false makes the
            // engine end with "interrupted" right after "header".
            go = continueDownload;
        };
        engine.OnProgress = [this, note](const THttpProgress& p) {
            // A run of progress reports logs a single "progress" event, so the expected sequences
            // do not depend on how many reports arrive, while every report is still kept in
            // progress.
            if (events.empty() || events.back() != "progress") note("progress");
            progress.push_back(p);
        };
        engine.OnDone = [this, note](const std::string&, const std::string* b, int64_t) {
            note("done");
            body = b ? *b : "<file>";
        };
        engine.OnDoneInterrupted = [note] { note("interrupted"); };
        engine.OnConnLost = [note](const std::string&, int64_t, int64_t) { note("connlost"); };
        engine.OnHTTPError = [this, note](int s, const std::string&) {
            note("httperror");
            status = s;
        };
        engine.OnHostUnreachable = [note] { note("unreachable"); };
        engine.OnAnyError = [note] { note("anyerror"); };
        engine.OnAborted = [note] { note("aborted"); };
        engine.OnRefused = [note](const std::string&) { note("refused"); };
    }
    // True only when the last event is one of these seven names; "anyerror" is left out because
    // every expected failure sequence follows it with a specific event.
    bool Ended() const {
        for (const char* last :
             {"done", "interrupted", "connlost", "httperror", "unreachable", "aborted", "refused"})
            if (!events.empty() && events.back() == last) return true;
        return false;
    }

    std::vector<std::string> events;
    std::vector<THttpProgress> progress;
    THttpHeaderInfo header;
    std::string body;
    int status = 0;
    bool continueDownload = true;
    bool offThread = false;
};

using Events = std::vector<std::string>;

class HttpDownloaderTest : public testing::Test {
  protected:
    // Handlers are registered before server.Start() so that they exist once the server thread
    // begins listening.
    void SetUp() override {
        server.http.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
            res.set_header("Expires", "garbage");
            res.set_content(kBody, "application/octet-stream");
        });
        server.http.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            // There is no Content-Length; each call writes 1000 bytes at offset until offset
            // reaches 10000, giving ten chunks and then done().
            res.set_chunked_content_provider("text/plain",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 if (offset < kBody.size()) {
                                                     sink.write(kBody.data() + offset, 1000);
                                                 } else {
                                                     sink.done();
                                                 }
                                                 return true;
                                             });
        });
        server.http.Get("/short", [](const httplib::Request&, httplib::Response& res) {
            // The provider announces 10000 bytes, sends only the first 5000 and then returns
            // false, so the body ends short of its announced length.
            res.set_content_provider(
                kBody.size(), "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0) return false;  // closes the connection after half the body
                    sink.write(kBody.data(), kBody.size() / 2);
                    return true;
                });
        });
        server.http.Get("/protected", [this](const httplib::Request& req, httplib::Response& res) {
            authorizations.push_back(req.get_header_value("Authorization"));
            if (req.get_header_value("Authorization") == "Basic dXBkOnNlY3JldA==") {  // upd:secret
                res.set_content("granted", "text/plain");
            } else {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"Talvoro updates\"");
            }
        });
        server.http.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kBody.size(), "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
                    // The first call sends 100 bytes, so headers and a progress report reach the
                    // engine; later calls block until release is set, then return false.
                    if (offset == 0) return sink.write(kBody.data(), 100);
                    std::unique_lock lock(mutex);
                    // Far beyond any wait of a test: only the engine's own time-out or the
                    // end of the test ends this stall.
                    released.wait_for(lock, std::chrono::minutes(5), [this] { return release; });
                    return false;
                });
        });
        // The handler blocks for up to 10 s without filling the response, so no status line is
        // sent while it waits.
        server.http.Get("/silent", [this](const httplib::Request&, httplib::Response&) {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(10), [this] { return release; });
        });
        server.http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBigBody, "application/octet-stream");
        });
        server.http.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
            // redirectTarget is read on the server thread, so the test writes it under the same
            // mutex.
            std::lock_guard lock(mutex);
            res.set_redirect(redirectTarget);
        });
        server.http.Get("/headers", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // seen is written on the server thread and read by the test under mutex.
            seen = req.headers;
            res.set_header("Set-Cookie", "session=abc");
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        server.Start();
    }
    // Sets release and wakes every waiter, so /slow and /silent handlers still blocked return
    // instead of waiting out their own limits.
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }

    // Runs a read of `url` to its end.
    void Fetch(const std::string& url) {
        // Only events are cleared, so Ended sees only this read; progress, body and status keep
        // what earlier reads left unless a test clears them.
        recorder.events.clear();
        engine.URL = url;
        // Read returns false when it refuses to start, as it does while busy; an ASSERT here ends
        // only Fetch, not the calling test.
        ASSERT_TRUE(engine.Read());
        ASSERT_TRUE(RunUntil([&] { return recorder.Ended(); }));
        EXPECT_FALSE(recorder.offThread);
    }

    LoopbackServer server;
    THttpDownloader engine;
    // recorder is declared after engine, so the engine is built before the Recorder installs its
    // handlers.
    Recorder recorder{engine};
    TempDir temp;
    std::vector<std::string> authorizations;
    std::mutex mutex;
    std::condition_variable released;
    // Guarded by mutex and read by the stalled handlers' wait predicates.
    bool release = false;
    httplib::Headers seen;
    std::string redirectTarget;
};

// An https server on loopback with a certificate of its own, which `engine` trusts.
class SecureServerTest : public HttpDownloaderTest {
  protected:
    // The base SetUp runs first so the plain server is running too, which the redirect cases need.
    void SetUp() override {
        HttpDownloaderTest::SetUp();
        secure.http.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBody, "application/octet-stream");
        });
        secure.http.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.Url("/plain"));
        });
        secure.http.Get("/to-relative", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/plain");
        });
        secure.Start();
        // Pointing the engine at the self-signed certificate as its trust file lets the handshake
        // with secure succeed.
        engine.CACertificatesFile = tls.certificate.string();
    }

    // tls is declared before secure, so the PEM files exist when the SSL server loads them; temp
    // lives in the base class and is built earlier still.
    test::TlsFiles tls = test::WriteLoopbackCertificate(temp.path());
    LoopbackServer secure{tls.certificate.string(), tls.key.string()};
};

TEST_F(HttpDownloaderTest, FetchesIntoMemoryWithHeadersAndProgress) {
    engine.TransferBufferSize = 1024;
    // substr(7) removes the scheme, so the engine must fall back to http for an address without
    // one.
    Fetch(server.Url("/plain").substr(7));  // without "http://"
    // Exactly one "progress" is expected because Recorder merges consecutive reports.
    EXPECT_EQ(recorder.events, (Events{"header", "progress", "done"}));
    EXPECT_EQ(recorder.body, kBody);
    EXPECT_EQ(recorder.header.ContentLength, 10000);
    // The epoch seconds of the Last-Modified value set by /plain; the "garbage" Expires header
    // must come back invalid, not as an error.
    EXPECT_EQ(recorder.header.LastModified.toSecsSinceEpoch(), 1445412480);
    EXPECT_FALSE(recorder.header.Expires.isValid());
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.back().PercentDone, 100);
    EXPECT_EQ(recorder.progress.back().BytesTransferred, 10000);
    EXPECT_EQ(engine.Results().HTTPErrorCode, 200);
    EXPECT_TRUE(engine.Results().HTTPSuccess);
    EXPECT_FALSE(engine.Busy());
}

TEST_F(HttpDownloaderTest, WithoutContentLengthSizeIsZeroAndAnyLengthSucceeds) {
    // The same chunked body is read twice: once into memory, then into a file.
    for (bool toFile : {false, true}) {
        recorder.progress.clear();
        engine.OutputFileName = toFile ? (temp.path() / "out.uTMP").string() : "";
        Fetch(server.Url("/chunked"));
        EXPECT_EQ(recorder.events.back(), "done");
        // Without a Content-Length the size is 0, and every progress report keeps PercentDone at 0
        // instead of dividing by it.
        EXPECT_EQ(recorder.header.ContentLength, 0);
        for (const auto& p : recorder.progress)
            EXPECT_EQ(p.PercentDone, 0);
        EXPECT_EQ(toFile ? ReadFileBytes(engine.OutputFileName) : recorder.body, kBody);
    }
}

TEST_F(HttpDownloaderTest, ShortBodyIsConnectionLostAndLeavesNoFile) {
    engine.OutputFileName = (temp.path() / "short.uTMP").string();
    Fetch(server.Url("/short"));
    // 10000 bytes were announced but 5000 arrived, so the read ends with "anyerror" then
    // "connlost", and the partial file is deleted.
    EXPECT_EQ(recorder.events, (Events{"header", "progress", "anyerror", "connlost"}));
    EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName));
}

// Port 1 on loopback has no listener, so HTTPErrorCode is -1 with "unreachable"; a missing local
// file reports 404 just like a missing HTTP resource.
TEST_F(HttpDownloaderTest, FailuresByStatus) {
    struct Case {
        std::string url;
        Events tail;
        int status;
    } cases[] = {
        {server.Url("/missing"), {"anyerror", "httperror"}, 404},
        {"http://127.0.0.1:1/nothing-listens", {"anyerror", "unreachable"}, -1},
        {"file://" + (temp.path() / "absent").string(), {"anyerror", "httperror"}, 404},
    };
    engine.OutputFileName = (temp.path() / "failed.uTMP").string();
    for (const auto& c : cases) {
        Fetch(c.url);
        // Only the last two events are compared, since the events before them differ from case to
        // case.
        Events tail(recorder.events.end() - 2, recorder.events.end());
        EXPECT_EQ(tail, c.tail) << c.url;
        EXPECT_EQ(engine.Results().HTTPErrorCode, c.status) << c.url;
        EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName)) << c.url;
    }
}

TEST_F(HttpDownloaderTest, HeaderHandlerStopsTheTransfer) {
    recorder.continueDownload = false;
    engine.OutputFileName = (temp.path() / "stopped.uTMP").string();
    Fetch(server.Url("/plain"));
    EXPECT_EQ(recorder.events, (Events{"header", "interrupted"}));
    EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName));
}

// The first request has no Authorization header, so get_header_value yields an empty string. The
// server answers 401 with the realm. The handler fills in credentials and sets again, and the
// engine repeats the request once with Basic credentials.
TEST_F(HttpDownloaderTest, PasswordRequestRetriesWithTheCredentials) {
    std::string realm;
    engine.OnPasswordRequest = [&](const std::string& r, bool& again) {
        realm = r;
        engine.HTTPUsername = "upd";
        engine.HTTPPassword = "secret";
        again = true;
    };
    Fetch(server.Url("/protected"));
    EXPECT_EQ(realm, "Talvoro updates");
    EXPECT_EQ(recorder.body, "granted");
    EXPECT_EQ(authorizations, (std::vector<std::string>{"", "Basic dXBkOnNlY3JldA=="}));

    // The handler leaves again untouched and the username is cleared, so no retry happens and the
    // 401 reaches OnHTTPError.
    engine.OnPasswordRequest = [](const std::string&, bool&) {};  // declined: the 401 stands
    engine.HTTPUsername.clear();
    Fetch(server.Url("/protected"));
    EXPECT_EQ(recorder.status, 401);
}

TEST_F(HttpDownloaderTest, ReadWhileBusyIsRefusedAndAbortIsSilentAndPrompt) {
    engine.OutputFileName = (temp.path() / "partial.uTMP").string();
    engine.URL = server.Url("/slow");
    ASSERT_TRUE(engine.Read());
    // The first 100 bytes of /slow arrive and the handler then stalls, so the engine stays busy
    // with the output file already created.
    ASSERT_TRUE(RunUntil([&] { return !recorder.progress.empty(); }));
    EXPECT_TRUE(std::filesystem::exists(engine.OutputFileName));

    engine.URL = server.Url("/plain");
    EXPECT_FALSE(engine.Read());
    EXPECT_TRUE(engine.Busy());

    // Abort acts at once: Busy turns false, "aborted" is logged and the file is gone before Abort
    // returns.
    engine.Abort();
    EXPECT_FALSE(engine.Busy());
    EXPECT_EQ(recorder.events.back(), "aborted");
    EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName));  // removed at once
    // The predicate is never true, so this only pumps events for 300 ms to show that nothing
    // arrives late.
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(recorder.events.back(), "aborted");  // no completion event follows

    engine.OutputFileName.clear();
    Fetch(server.Url("/plain"));  // the engine is usable again at once
    EXPECT_EQ(recorder.events.back(), "done");
}

TEST_F(HttpDownloaderTest, WaitThreadWaitsForTheEndOrTheTimeout) {
    bool expired = false;
    engine.OnWaitTimeoutExpired = [&] { expired = true; };
    // With WaitThread set, Read returns only after the transfer ends, and the callbacks are
    // delivered during that wait.
    engine.WaitThread = true;
    engine.URL = server.Url("/plain");
    EXPECT_TRUE(engine.Read());
    EXPECT_EQ(recorder.events.back(), "done");  // the events came during the wait

    recorder.events.clear();
    // /slow never finishes, so after 200 ms Read returns false, fires OnWaitTimeoutExpired and
    // leaves the engine idle with no terminal event following.
    engine.WaitTimeout = 200;
    engine.URL = server.Url("/slow");
    EXPECT_FALSE(engine.Read());
    EXPECT_TRUE(expired);
    EXPECT_FALSE(engine.Busy());
    RunUntil([] { return false; }, 200);
    EXPECT_FALSE(recorder.Ended());  // no completion after the timeout
}

// The first case sets only the middle configured value; the other two have no configured timeouts
// and short platform ones. A body stall must end in "connlost", and a server that never answers
// must end in "unreachable".
TEST_F(HttpDownloaderTest, StalledServersEndTheTransferEvenWithoutConfiguredTimeouts) {
    struct Case {
        THttpTimeouts timeouts;
        THttpTimeouts platform;
        const char* path;
        const char* last;
    } cases[] = {
        {{0, 200, 0}, THttpDownloader().PlatformTimeouts, "/slow", "connlost"},
        {{}, {200, 200, 200}, "/slow", "connlost"},       // stalls in the body
        {{}, {200, 200, 200}, "/silent", "unreachable"},  // never answers
    };
    for (const auto& c : cases) {
        engine.Timeouts = c.timeouts;
        engine.PlatformTimeouts = c.platform;
        // ASSERT_NO_FATAL_FAILURE ends the test if an assertion inside Fetch failed, instead of
        // going on to the next case.
        ASSERT_NO_FATAL_FAILURE(Fetch(server.Url(c.path)));
        EXPECT_EQ(recorder.events.back(), c.last) << c.path;
    }
}

// With the user-interface thread busy elsewhere the whole body still arrives: progress never
// holds the worker. The reports are few, grow, and end with the whole size.
TEST_F(HttpDownloaderTest, ProgressIsCoalescedAndNeverHoldsTheWorker) {
    // A separate engine is used. This thread polls the file size with msleep and runs no events
    // until the file is complete, so the worker must finish writing without the main thread ever
    // handling a progress report.
    THttpDownloader quiet;
    std::vector<THttpProgress> reports;
    bool done = false;
    quiet.OnProgress = [&](const THttpProgress& p) { reports.push_back(p); };
    quiet.OnDone = [&](const std::string&, const std::string*, int64_t) { done = true; };
    quiet.URL = server.Url("/big");
    quiet.OutputFileName = (temp.path() / "big").string();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(quiet.Read());
    std::error_code ec;
    while (std::filesystem::file_size(quiet.OutputFileName, ec) != kBigBody.size() &&
           timer.elapsed() < 20000)
        QThread::msleep(5);
    ASSERT_EQ(std::filesystem::file_size(quiet.OutputFileName, ec), kBigBody.size());
    ASSERT_TRUE(RunUntil([&] { return done; }));
    ASSERT_FALSE(reports.empty());
    // At most one report per 40 ms of elapsed time plus two; for example, 400 ms allows 12
    // reports.
    EXPECT_LE(reports.size(), static_cast<size_t>(timer.elapsed() / 40 + 2));
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i - 1].BytesTransferred, reports[i].BytesTransferred);
    EXPECT_EQ(reports.back().BytesTransferred, static_cast<int64_t>(kBigBody.size()));
    EXPECT_EQ(reports.back().PercentDone, 100);
}

TEST_F(HttpDownloaderTest, BodiesOverTheCeilingAreRefused) {
    struct Case {
        const char* path;
        Events events;
    } cases[] = {
        {"/plain", {"anyerror", "refused"}},  // the announced length is too large already
        {"/chunked", {"header", "progress", "anyerror", "refused"}},
    };
    // /plain announces 10000 bytes, over 5000, so it is refused before "header"; /chunked
    // announces nothing and is refused during the body. In both cases HTTPRefusal is set and the
    // file is removed.
    engine.MaxBodySize = 5000;
    engine.OutputFileName = (temp.path() / "capped.uPART").string();
    for (const auto& c : cases) {
        Fetch(server.Url(c.path));
        EXPECT_EQ(recorder.events, c.events) << c.path;
        EXPECT_FALSE(engine.Results().HTTPRefusal.empty());
        EXPECT_FALSE(std::filesystem::exists(engine.OutputFileName));
    }
}

TEST_F(SecureServerTest, RedirectsNeverLeaveHttpsForHttp) {
    {
        std::lock_guard lock(mutex);
        // /redirect on the plain server reads redirectTarget on its thread, so it is set under
        // mutex.
        redirectTarget = secure.Url("/plain");
    }
    struct Case {
        std::string url;
        const char* last;
    } cases[] = {
        {secure.Url("/to-http"), "refused"},
        {server.Url("/redirect"), "done"},  // http to https
        {secure.Url("/to-relative"), "done"},
    };
    for (const auto& c : cases) {
        recorder.body.clear();
        Fetch(c.url);
        EXPECT_EQ(recorder.events.back(), c.last) << c.url;
        // body is cleared before each case, so a refused case must leave it empty.
        EXPECT_EQ(recorder.body, c.last == std::string("done") ? kBody : "") << c.url;
    }

    // Without the trust file the self-signed certificate fails verification, which the engine
    // reports as "unreachable".
    engine.CACertificatesFile.clear();  // a certificate nobody vouches for
    Fetch(secure.Url("/plain"));
    EXPECT_EQ(recorder.events.back(), "unreachable");
}

// Through a proxy the proxy's answer to CONNECT is never taken for the file's headers, and a
// proxy that wants credentials still gets them asked for.
TEST_F(SecureServerTest, ThroughAProxyOnlyTheFilesOwnAnswerCounts) {
    // The proxy demands credentials on CONNECT: the first attempt is rejected, the handler is
    // asked once, and the retry succeeds, which gives the two recorded requests.
    test::ConnectProxy proxy("Basic cHU6cHA=");  // pu:pp
    engine.Proxy.AccessType = atUseProxy;
    engine.Proxy.ProxyServer = "127.0.0.1";
    engine.Proxy.ProxyPort = proxy.port();
    engine.Proxy.ProxyBypass = "";
    int asked = 0;
    engine.OnProxyAuthenticationRequest = [&](std::string& user, bool& again, std::string& pass) {
        ++asked;
        user = "pu";
        pass = "pp";
        again = true;
    };
    Fetch(secure.Url("/plain"));
    EXPECT_EQ(recorder.events, (Events{"header", "progress", "done"}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(recorder.body, kBody);
    EXPECT_EQ(recorder.header.ContentLength, 10000);
    // The header info must hold the origin's headers only, with no trace of the proxy's CONNECT
    // reply.
    EXPECT_EQ(recorder.header.RawHeadersCRLF.find("Connection established"), std::string::npos);
    EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST_F(HttpDownloaderTest, RequestHeadersCacheBypassCookiesAndRange) {
    engine.UseCache = false;
    engine.Referer = "http://talvoro.test/";
    engine.AddHeaders = {"X-Client: talvoro"};
    // The second fetch must send back the cookie set by the first; /headers echoes the Cookie
    // header as its body.
    Fetch(server.Url("/headers"));
    Fetch(server.Url("/headers"));
    EXPECT_EQ(recorder.body, "session=abc");  // the cookie of the first answer went back
    {
        std::lock_guard lock(mutex);
        const auto header = [&](const char* name) {
            const auto it = seen.find(name);
            return it == seen.end() ? std::string("(missing)") : it->second;
        };
        EXPECT_EQ(header("Pragma"), "no-cache");
        EXPECT_EQ(header("Cache-Control"), "no-cache");
        EXPECT_EQ(header("Referer"), "http://talvoro.test/");
        EXPECT_EQ(header("X-Client"), "talvoro");
        EXPECT_EQ(header("User-Agent"), engine.Agent);
        EXPECT_EQ(header("Accept"), "text/html, */*");
    }

    THttpDownloader noCookies;
    Recorder quiet(noCookies);
    noCookies.UseCookies = false;
    for (int i = 0; i < 2; ++i) {
        noCookies.URL = server.Url("/headers");
        ASSERT_TRUE(noCookies.Read());
        // This engine is polled through Busy because its Recorder is not the fixture's one that
        // Fetch waits on.
        ASSERT_TRUE(RunUntil([&] { return !noCookies.Busy(); }));
    }
    EXPECT_EQ(quiet.body, "");

    // The range is inclusive: 100 to 199 is 100 bytes, served with status 206.
    engine.Range = {100, 199};
    Fetch(server.Url("/plain"));
    EXPECT_EQ(engine.Results().HTTPErrorCode, 206);
    EXPECT_EQ(recorder.body, kBody.substr(100, 100));
}

TEST_F(HttpDownloaderTest, FileUrlsAndProxy) {
    test::WriteFileBytes(temp.path() / "local file", kBody);
    engine.OutputFileName = (temp.path() / "copy.uTMP").string();
    // The file name contains a space, written %20 in the URL, so the engine must percent-decode
    // file URLs.
    Fetch("file://" + (temp.path() / "local%20file").string());
    EXPECT_EQ(recorder.events.back(), "done");
    EXPECT_EQ(ReadFileBytes(engine.OutputFileName), kBody);

    // Through a proxy: the loopback server plays the proxy and answers the absolute URL.
    server.http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        res.status = 200;
        res.set_content("proxied " + req.target, "text/plain");
    });
    engine.OutputFileName.clear();
    engine.Proxy.AccessType = atUseProxy;
    engine.Proxy.ProxyServer = "127.0.0.1";
    engine.Proxy.ProxyPort = server.port();
    engine.Proxy.ProxyBypass = "";
    Fetch("http://updates.talvoro.test/update/update.inf");
    EXPECT_EQ(recorder.body, "proxied http://updates.talvoro.test/update/update.inf");
}

TEST(ComputeProgress, PercentRateAndTimeLeft) {
    struct Case {
        int64_t transferred, size, elapsedMs;
        int percent;
        int64_t elapsed, left;
        double rate;
    } cases[] = {
        {10240, 40960, 5400, 25, 5, 15, 2.0},
        {2048, 0, 2000, 0, 2, 0, 1.0},    // unknown size
        {512, 1024, 300, 50, 0, 0, 0.5},  // under a second: kilobytes, not per second
        {1000, 3000, 1000, 33, 1, 2, 1000 / 1024.0},
    };
    for (const auto& c : cases) {
        THttpProgress p = ComputeProgress(c.transferred, c.size, c.elapsedMs);
        EXPECT_EQ(p.PercentDone, c.percent);
        EXPECT_EQ(p.ElapsedTime, c.elapsed);
        EXPECT_EQ(p.EstimatedTimeLeft, c.left);
        EXPECT_DOUBLE_EQ(p.TransferRate, c.rate);
    }
}

TEST(THttpDownloader, FileNameAndHostName) {
    THttpDownloader engine;
    engine.URL = "http://updates.talvoro.test:8081/update/talvoro";
    EXPECT_EQ(engine.FileName(), "talvoro");
    EXPECT_EQ(engine.HostName(), "updates.talvoro.test");
    // With no slash, the part after the drive colon is taken as the name.
    engine.URL = "C:lang.ini";
    EXPECT_EQ(engine.FileName(), "lang.ini");
}

}  // namespace
}  // namespace talvoro
