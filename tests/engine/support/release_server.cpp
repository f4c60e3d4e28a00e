/*
 * Serves a fake release over HTTP. Publish renders files.xml and a map of bzip2 objects keyed by
 * slashed path plus ".bz2", and three routes answer the list, single objects and batched
 * download.php posts from the shared State under one mutex. Test hooks change that state between
 * requests: a per-path count of missing answers that Object spends, replacement bytes, and stall
 * points that cut a single-object response short until ReleaseStalls. Every route notes its
 * request so tests can read back the sequence.
 */
#include "support/release_server.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "engine/transfer/sha256_context.h"
#include "engine/update_list/file_entry.h"
#include "support/streams.h"

namespace brightmoor::testing {
namespace {

// Request names may use either separator, so keys are normalised to '/' before any lookup, e.g.
// data\b.txt becomes data/b.txt.
std::string Slashed(std::string path) {
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    // Only '&' is replaced; every other character passes through unchanged.
    for (char c : text)
        escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    return escaped;
}

std::string HexStamp(double stamp) {
    char text[17];
    // Writes the double's raw IEEE 754 bit pattern as 16 upper-case hex digits, e.g. 1.0 gives
    // 3FF0000000000000.
    std::snprintf(text, sizeof(text), "%016llX",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(stamp)));
    return text;
}

std::string Decompressed(const std::string& compressed) {
    // The output buffer is fixed at 1 MiB; any result other than BZ_OK, including output larger
    // than that, throws.
    std::string out(1 << 20, '\0');
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffDecompress(out.data(), &size, const_cast<char*>(compressed.data()),
                                   static_cast<unsigned>(compressed.size()), 0, 0) != BZ_OK)
        throw std::runtime_error("request list is not bzip2");
    out.resize(size);
    return out;
}

// The value of `field` in a form body ("a=1&files=..."), percent-decoded.
std::string FormField(const std::string& form, const std::string& field) {
    const std::string key = field + "=";
    // The field must open the body or follow an '&'; a key that appears only inside a longer one,
    // as in "xfiles=", is not matched.
    std::size_t start = form.rfind(key, 0) == 0 ? 0 : form.find("&" + key);
    if (start == std::string::npos)
        return {};
    // Skips the key, plus the '&' when the field is not at the start, e.g. in "a=1&files=x" start
    // goes from 3 to 10.
    start += start == 0 ? key.size() : key.size() + 1;
    // With no later '&', find returns npos and substr takes the rest of the body.
    const std::string value = form.substr(start, form.find('&', start) - start);
    int length = 0;
    // curl_easy_unescape decodes %XX sequences; a null return gives an empty field.
    char* decoded = curl_easy_unescape(nullptr, value.data(), static_cast<int>(value.size()), &length);
    std::string result = decoded ? std::string(decoded, static_cast<std::size_t>(length)) : std::string();
    curl_free(decoded);
    return result;
}

}  // namespace

struct ReleaseServer::State {
    std::mutex mutex;
    std::map<std::string, std::string> objects;  // by slashed path + ".bz2"
    std::map<std::string, int> missing;          // by slashed path + ".bz2"
    std::map<std::string, std::size_t> stalls;   // by slashed path + ".bz2"
    std::vector<std::string> requests;
    // Atomic so stalled handlers can poll it without the mutex; once set it stays set, so later
    // stalled responses stop at their stall point without waiting.
    std::atomic<bool> stallsReleased{false};
};

ReleaseServer::ReleaseServer()
    : state_(std::make_unique<State>()), server_([this](httplib::Server& routes) { AddRoutes(routes); }) {}

void ReleaseServer::AddRoutes(httplib::Server& routes) {
    routes.Get("/files.xml", [this](const httplib::Request&, httplib::Response& response) {
        Note("GET files.xml");
        std::string list;
        {
            std::lock_guard lock(state_->mutex);
            // Copied under the lock so that Publish or ServeList can replace the list while a
            // response is being built.
            list = listText_;
        }
        response.set_content(list, "text/xml");
    });
    // The body is read here rather than by the library's form parser, which refuses more than 8 KiB:
    // download.php takes a batch of thousands of names.
    routes.Post("/download.php", [this](const httplib::Request&, httplib::Response& response,
                                        const httplib::ContentReader& reader) {
        std::string form;
        // Reads the whole body, whatever its size, into `form`; returning true asks for the next
        // chunk.
        reader([&form](const char* data, std::size_t length) {
            form.append(data, length);
            return true;
        });
        // The files field holds a bzip2 stream of names joined by '*'; a field that does not
        // decompress makes Decompressed throw out of this handler.
        const std::string names = Decompressed(FormField(form, "files"));
        Note("POST " + names);
        std::string body;
        std::size_t start = 0;
        // Appends each object in order; the first name with no object ends the body with "Missing
        // <name>", e.g. a.bz2*b.bz2 with b absent yields a's bytes followed by "Missing b.bz2".
        for (;;) {
            const std::size_t end = names.find('*', start);
            const std::string name = names.substr(start, end - start);
            const std::optional<std::string> object = Object(name);
            if (!object) {
                body += "Missing " + name;
                break;
            }
            body += *object;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        response.set_content(body, "application/octet-stream");
    });
    routes.Get(R"(/(.+\.bz2))", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1];
        Note("GET " + name);
        std::size_t stallAfter = std::string::npos;
        {
            std::lock_guard lock(state_->mutex);
            // The stall point is read before Object is called, since Object may spend a missing
            // count.
            if (auto it = state_->stalls.find(name); it != state_->stalls.end())
                stallAfter = it->second;
        }
        const std::optional<std::string> object = Object(name);
        if (!object) {
            response.status = 404;
            response.set_content("<html>404 Not Found</html>", "text/html");
            return;
        }
        if (stallAfter == std::string::npos) {
            response.set_content(*object, "application/octet-stream");
            return;
        }
        const std::string bytes = *object;
        // A provider lets the response stop partway; while the offset is below the stall point,
        // one write sends everything up to stallAfter.
        response.set_content_provider(
            bytes.size(), "application/octet-stream",
            [this, bytes, stallAfter](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset < stallAfter)
                    return sink.write(bytes.data() + offset, stallAfter - offset);
                // Holds the connection until ReleaseStalls; returning false then ends the response
                // short of its declared length.
                while (!state_->stallsReleased)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
    });
}

ReleaseServer::~ReleaseServer() {
    // Runs before server_ is destroyed, so handlers waiting in a stall loop return and the
    // server's stop and join can complete.
    ReleaseStalls();
}

void ReleaseServer::Publish(const std::vector<ReleaseFile>& files, const std::optional<ReleaseFile>& self) {
    std::map<std::string, std::string> objects;
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<files>\r\n";
    // size is the compressed object's length, while hash is the MD5 of the uncompressed content.
    const auto entryAttributes = [&](const ReleaseFile& file) {
        const std::string compressed = Compress(file.content);
        objects[Slashed(file.path) + ".bz2"] = compressed;
        return " path=\"" + XmlEscaped(file.path) + "\" size=\"" + std::to_string(compressed.size()) +
               "\" hash=\"" + engine::DigestToHex(Md5Of(file.content)) + "\"";
    };
    const auto contentAttributes = [&](const ReleaseFile& file) -> std::string {
        if (!contentDigests_)
            return "";
        return " sha256=\"" + engine::DigestToHex(engine::Sha256Of(file.content)) + "\" length=\"" +
               std::to_string(file.content.size()) + "\"";
    };
    // The launcher's own entry comes first, as a <self> element without a timestamp.
    if (self)
        list += "<self" + entryAttributes(*self) + contentAttributes(*self) + " />\r\n";
    for (const ReleaseFile& file : files) {
        list += std::string(file.critical ? "<critical" : "<normal") + entryAttributes(file) +
                " timestamp=\"" + HexStamp(file.timestamp) + "\"" + (file.once ? " once=\"once\"" : "") +
                contentAttributes(file) + " />\r\n";
    }
    list += "</files>\r\n";
    // The list and objects are built without the lock and swapped in together; missing counts and
    // stalls set earlier stay in place, while replaced objects are lost.
    std::lock_guard lock(state_->mutex);
    state_->objects = std::move(objects);
    listText_ = list;
}

void ReleaseServer::ServeList(std::string text) {
    std::lock_guard lock(state_->mutex);
    listText_ = std::move(text);
}

void ReleaseServer::AnswerMissing(const std::string& path, int times) {
    std::lock_guard lock(state_->mutex);
    // Overwrites any earlier count for the path; each request for it that reaches Object spends
    // one.
    state_->missing[Slashed(path) + ".bz2"] = times;
}

void ReleaseServer::ReplaceObject(const std::string& path, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    // Stays until the next Publish replaces the whole object map.
    state_->objects[Slashed(path) + ".bz2"] = std::move(bytes);
}

void ReleaseServer::StallObjectAfter(const std::string& path, std::size_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->stalls[Slashed(path) + ".bz2"] = bytes;
}

void ReleaseServer::ReleaseStalls() {
    // Only the atomic changes, so no lock is taken.
    state_->stallsReleased = true;
}

std::vector<std::string> ReleaseServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void ReleaseServer::ClearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

std::int64_t ReleaseServer::ObjectSize(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    // at() throws std::out_of_range for a path that has no object.
    return static_cast<std::int64_t>(state_->objects.at(Slashed(path) + ".bz2").size());
}

void ReleaseServer::Note(std::string request) {
    std::lock_guard lock(state_->mutex);
    state_->requests.push_back(std::move(request));
}

std::optional<std::string> ReleaseServer::Object(const std::string& requestName) {
    const std::string key = Slashed(requestName);
    std::lock_guard lock(state_->mutex);
    // A missing count is spent before the object map is consulted, so with a count of 2 the first
    // two requests fail and the third gets the object.
    if (auto it = state_->missing.find(key); it != state_->missing.end() && it->second > 0) {
        --it->second;
        return std::nullopt;
    }
    auto it = state_->objects.find(key);
    if (it == state_->objects.end())
        return std::nullopt;
    return it->second;
}

}  // namespace brightmoor::testing

namespace brightmoor::testing {

void ReleaseServer::AddPage(const std::string& path, std::string body) {
    // The route is added to a server that is already listening.
    server_.Routes().Get("/" + path,
                         [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
                             response.set_content(body, "text/html");
                         });
}

}  // namespace brightmoor::testing
