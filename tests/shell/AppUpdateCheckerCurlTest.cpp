// The update check and install through libcurl against an update host on
// 127.0.0.1: whatever the host sends, nothing unverified is opened.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/FileUtil.h"
#include "base/Sha256.h"
#include "platform/network/CurlHttpClient.h"
#include "platform/network/CurlHttpStreamClient.h"
#include "shell/AppUpdateChecker.h"
#include "shell/UpdateCheckerRig.h"
#include "support/FakeHttpServer.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using Shown = std::vector<std::pair<std::string, std::string>>;

// 150000 bytes, accepted by size where the 99999-byte case below is refused, so the digest decides
// the other cases.
const std::string kDownloadedImage(150000, 'i');
// Appended to each verification failure message; the download failure of the cut-short case has no
// such suffix.
const std::string kDownloadStayedOpen = "\n\nQuillmarker stayed open. Check for updates and try again.";

// The update host: "/update.json" and one image, each answered as the test says.
class FakeUpdateHost {
public:
    using Respond = std::function<void(httplib::Response&)>;

    FakeUpdateHost()
    {
        // Runs on the server's thread, so it reads the responders under the lock the test takes
        // when replacing them; a path with no responder set, or any other path, gets 404.
        server.setHandler([this](const FakeHttpServer::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            if (request.path == "/update.json" && manifest) {
                manifest(response);
            } else if (request.path == "/releases/Quillmarker-9.9.dmg" && image) {
                image(response);
            } else {
                response.status = 404;
            }
        });
    }

    // Both URLs sit on the loopback server, so the published image URL names the manifest's own
    // host, unlike the localhost:1 case refused below.
    std::string manifestURL() const { return server.baseURL() + "/update.json"; }
    std::string imageURL() const { return server.baseURL() + "/releases/Quillmarker-9.9.dmg"; }

    // Replacing a responder between cases keeps the server running; later requests get the new
    // one.
    void serveManifest(Respond respond)
    {
        std::lock_guard lock(mutex);
        manifest = std::move(respond);
    }
    void serveImage(Respond respond)
    {
        std::lock_guard lock(mutex);
        image = std::move(respond);
    }

    FakeHttpServer server;
    std::mutex mutex;
    Respond manifest;
    Respond image;
};

class AppUpdateCheckerCurlTest : public testing::Test {
protected:
    // Aims the checker at the loopback manifest; host is declared first, so its server is up
    // before the rig makes requests and is destroyed after the clients.
    AppUpdateCheckerCurlTest() { rig.make(host.manifestURL()); }

    // Publishes version 9.9 with the loopback image URL; the default digest matches
    // kDownloadedImage, and a case passes another to force a mismatch or to let a short body
    // through.
    void serveRelease(const std::string& sha = Sha256::hexDigest(kDownloadedImage))
    {
        const std::string body = manifestFor("9.9", host.imageURL(), sha).dump();
        host.serveManifest([body](httplib::Response& r) { FakeHttpServer::respondJson(r, body); });
    }

    // A manual check whose alerts are answered in turn; the alerts it showed.
    Shown checkManually(const std::vector<std::string>& answers)
    {
        // Answers are queued before the check, so each alert takes the next one in the order the
        // alerts appear.
        const std::size_t before = rig.alerts().size();
        for (const auto& answer : answers) {
            rig.platform.alerts.answerNextWithButton(answer);
        }
        rig.checker->checkForUpdatesManually();
        // Settled twice: once for the check and its offer, once more for a download started by
        // answering Install Update.
        EXPECT_TRUE(rig.settle());
        EXPECT_TRUE(rig.settle());
        // The rig keeps every alert, so only those shown since this call are returned.
        return rig.alertsSince(before);
    }

    std::vector<std::string> opened() { return rig.platform.desktop.workspace().openedFiles(); }

    FakeUpdateHost host;
    CurlHttpClient http;
    CurlHttpStreamClient streams;
    UpdateCheckerRig rig{http, streams};
};

TEST_F(AppUpdateCheckerCurlTest, AReleaseFoundAndInstalledOverTheNetwork)
{
    serveRelease();
    host.serveImage(
        [](httplib::Response& r) { r.set_content(kDownloadedImage, "application/x-apple-diskimage"); });
    // The image is served whole with its matching digest, so the offer is the only alert.
    const Shown shown = checkManually({"Install Update"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Update Available");

    // Saved in the Downloads folder under the image's file name, then opened through the
    // workspace.
    const fs::path saved = *rig.downloadsFolder / "Quillmarker-9.9.dmg";
    EXPECT_EQ(opened(), (std::vector<std::string>{saved.string()}));
    std::error_code error;
    EXPECT_EQ(file::readAll(saved, error), kDownloadedImage);
    // The quit is scheduled after the open; 1.2 s of loop time reaches it.
    rig.platform.loop.advance(1.2);
    EXPECT_EQ(rig.terminations, 1);

    // Manifest then image: the manifest request carries a JSON Accept header and the running
    // version in User-Agent.
    const auto requests = host.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "Quillmarker/" + AppUpdateChecker::currentVersion());
    EXPECT_EQ(requests[1].path, "/releases/Quillmarker-9.9.dmg");
}

TEST_F(AppUpdateCheckerCurlTest, ACheckAnsweredBadlyAlertsAndDownloadsNothing)
{
    // Each case answers the manifest badly and must end in one Update Check Failed alert, no
    // accepted manifest and no recorded check time.
    const struct {
        const char* what;
        FakeUpdateHost::Respond respond;
        std::string text;
    } cases[] = {
        {"500", [](httplib::Response& r) { FakeHttpServer::respondJson(r, "{}", 500); },
         "The update service returned HTTP 500. Try again later."},
        {"304", [](httplib::Response& r) { r.status = 304; },
         "The update service returned HTTP 304. Try again later."},
        {"a manifest cut short",
         [](httplib::Response& r) { FakeHttpServer::respondCutShort(r, "{\"version\": \"9.9\", ", 4000); },
         "Could not reach the update service.\n\nThe network connection was lost."},
        {"an image on another host",
         [](httplib::Response& r) {
             // The image URL points at another host, so the manifest is refused before any
             // download and its digest never matters.
             FakeHttpServer::respondJson(
                 r,
                 manifestFor("9.9", "http://localhost:1/Quillmarker-9.9.dmg", std::string(64, 'a')).dump());
         },
         "The release manifest was invalid. No update was downloaded."},
        {"notes that are one string",
         [this](httplib::Response& r) {
             // Otherwise valid, but releaseNotes is a plain string, which is refused.
             auto manifest = manifestFor("9.9", host.imageURL(), std::string(64, 'a'));
             manifest["releaseNotes"] = "Fixes";
             FakeHttpServer::respondJson(r, manifest.dump());
         },
         "The release manifest was invalid. No update was downloaded."},
    };
    for (const auto& c : cases) {
        host.serveManifest(c.respond);
        EXPECT_EQ(checkManually({"OK"}), (Shown{{"Update Check Failed", c.text}})) << c.what;
        EXPECT_FALSE(rig.checker->latestManifest()) << c.what;
        EXPECT_EQ(rig.lastCheck(), 0) << c.what;
    }
    // One request per case: no image is ever fetched.
    EXPECT_EQ(host.server.requestCount(), std::size(cases));
}

TEST_F(AppUpdateCheckerCurlTest, NothingUnverifiedIsEverOpened)
{
    // Each case publishes a digest and serves an image; the offer is accepted, and the second
    // alert is the failure.
    const struct {
        const char* what;
        FakeUpdateHost::Respond respond;
        std::string sha;
        Shown shown;
    } cases[] = {
        {"404",
         [](httplib::Response& r) { r.status = 404; },
         Sha256::hexDigest(kDownloadedImage),
         {{"Update Verification Failed", "The download server returned HTTP 404." + kDownloadStayedOpen}}},
        {"too small",
         [](httplib::Response& r) { r.set_content(std::string(99999, 'i'), "x/y"); },
         Sha256::hexDigest(std::string(99999, 'i')),
         {{"Update Verification Failed",
           "The downloaded file size was unexpected (99999 bytes)." + kDownloadStayedOpen}}},
        {"another image",
         [](httplib::Response& r) { r.set_content(std::string(kDownloadedImage.size(), 'j'), "x/y"); },
         Sha256::hexDigest(kDownloadedImage),
         {{"Update Verification Failed",
           "The downloaded file did not match the published SHA-256 checksum." + kDownloadStayedOpen}}},
        {"cut short",
         [](httplib::Response& r) {
             // Declares the full 150000-byte length but sends 70000, so the transfer ends as a
             // lost connection, a download failure rather than a verification one.
             FakeHttpServer::respondCutShort(r, kDownloadedImage.substr(0, 70000), kDownloadedImage.size());
         },
         Sha256::hexDigest(kDownloadedImage),
         {{"Update Download Failed", "The network connection was lost."}}},
    };
    for (const auto& c : cases) {
        // Per case, so the 99999-byte case can publish its short body's own digest, leaving only
        // the size to refuse it.
        serveRelease(c.sha);
        host.serveImage(c.respond);
        EXPECT_EQ(
            checkManually({"Install Update", "OK"}),
            (Shown{{"Update Available", "Quillmarker 9.9 is available.\n\nFaster capture\nFewer crashes"},
                   c.shown[0]}))
            << c.what;
        // Whatever failed, nothing is opened and Downloads holds no partial or rejected file.
        EXPECT_TRUE(opened().empty()) << c.what;
        EXPECT_EQ(rig.filesLeft(), (std::vector<std::string>{"Downloads"})) << c.what;
    }
    // Five seconds of loop time: no failure schedules a quit.
    rig.platform.loop.advance(5);
    EXPECT_EQ(rig.terminations, 0);
}

TEST_F(AppUpdateCheckerCurlTest, AnEndlessImageIsCutOffPastTheLimit)
{
    serveRelease();
    // Shared and atomic because the provider runs on the server's thread while the test reads the
    // count afterwards.
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    host.serveImage([sent](httplib::Response& r) {
        // 1 MiB chunks with no end short of a 1 GiB cap; returning false stops the provider once
        // the cap is reached or a write fails because the client closed the connection.
        r.set_chunked_content_provider("x/y", [sent](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(1 << 20, 'e');
            if (*sent >= std::size_t(1) << 30 || !sink.write(chunk.data(), chunk.size())) {
                return false;
            }
            *sent += chunk.size();
            return true;
        });
    });
    // The offer is accepted, then the size failure is answered OK.
    const Shown shown = checkManually({"Install Update", "OK"});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].first, "Update Verification Failed");
    EXPECT_NE(shown[1].second.find("The downloaded file size was unexpected ("), std::string::npos);
    // Below the cap, so the client stopped the transfer rather than the server running out.
    EXPECT_LT(sent->load(), std::size_t(1) << 30) << "the transfer stopped";
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(rig.filesLeft(), (std::vector<std::string>{"Downloads"}));
}

}  // namespace
}  // namespace qm::test
