#include "tools/TreeServer.h"

#include "tools/ServedTree.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace qiwu::tools {

namespace fs = std::filesystem;

namespace {

// One response's open file; the content provider may be called several times, once per chunk.
struct OpenFile {
    std::ifstream stream;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
};

// An error answer. The short text is for people with a browser; it is left out when a range was asked
// for, because cpp-httplib would cut the range out of any body, also an error's.
void refuse(const httplib::Request& request, httplib::Response& response, int status, const char* text) {
    response.status = status;
    if (request.ranges.empty()) {
        response.set_content(text, "text/plain");
    }
}

// cpp-httplib 0.11 takes the parsed ranges as they are when the body comes from a provider: a range
// that reaches past the end would announce a wrapped-around length. Only ranges inside the file pass.
bool rangesFit(const httplib::Ranges& ranges, std::uintmax_t fileSize) {
    const auto size = static_cast<long long>(fileSize);
    for (const auto& [first, last] : ranges) {
        const bool fits = first == -1 ? last > 0 && last <= size // the last "last" bytes
                                      : first < size && (last == -1 || (first <= last && last < size));
        if (!fits) {
            return false;
        }
    }
    return true;
}

void serveFile(const httplib::Request& request, const fs::path& file, httplib::Response& response) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    auto open = std::make_shared<OpenFile>();
    open->stream.open(file, std::ios::binary);
    if (error || !open->stream) {
        return refuse(request, response, 500, "cannot read the file\n");
    }
    if (!rangesFit(request.ranges, size)) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    const std::string type = contentTypeFor(file);
    if (size == 0) {
        return response.set_content("", type);
    }
    // cpp-httplib cuts the range out of what the provider offers and sets 206 and Content-Range; HEAD
    // never calls the provider.
    response.set_content_provider(
        static_cast<std::size_t>(size), type,
        [open](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            open->stream.clear();
            open->stream.seekg(static_cast<std::streamoff>(offset));
            open->stream.read(open->buffer.data(),
                              static_cast<std::streamsize>(std::min(length, open->buffer.size())));
            const std::streamsize got = open->stream.gcount();
            // A file that shrank meanwhile: the length has been announced, so ending the
            // connection is all that is left to do.
            if (got <= 0) {
                return false;
            }
            return sink.write(open->buffer.data(), static_cast<std::size_t>(got));
        });
}

} // namespace

void serveTree(httplib::Server& server, const fs::path& root, std::function<void(const std::string&)> log) {
    // HEAD requests reach the GET handler; cpp-httplib leaves the body out.
    server.Get(".*", [root](const httplib::Request& request, httplib::Response& response) {
        const ServedPath served = resolveServedPath(root, request.path);
        switch (served.kind) {
        case Served::Forbidden:
            return refuse(request, response, 403, "forbidden\n");
        case Served::Missing:
            return refuse(request, response, 404, "not found\n");
        case Served::File:
            return serveFile(request, served.path, response);
        case Served::Folder:
            break;
        }
        // A page's relative links resolve against its folder only when the address ends in a slash.
        // The target is taken as sent, still percent-encoded, so the client reads the address back
        // exactly; the slash goes in before any query.
        if (!request.path.ends_with('/')) {
            std::string location = request.target.empty() ? request.path : request.target;
            location.insert(std::min(location.find('?'), location.size()), "/");
            return response.set_redirect(location, 301);
        }
        const ServedPath index = resolveServedPath(root, request.path + "index.html");
        if (index.kind != Served::File) {
            return refuse(request, response, 404, "not found\n");
        }
        serveFile(request, index.path, response);
    });
    const auto readOnly = [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Allow", "GET, HEAD");
        refuse(request, response, 405, "read-only\n");
    };
    server.Post(".*", readOnly);
    server.Put(".*", readOnly);
    server.Patch(".*", readOnly);
    server.Delete(".*", readOnly);
    server.Options(".*", readOnly);

    server.set_logger(
        [log = std::move(log)](const httplib::Request& request, const httplib::Response& response) {
            std::uintmax_t bytes = 0;
            if (request.method != "HEAD") {
                // A provided body is not held in the response, but its length is in the header.
                bytes = response.body.empty()
                            ? std::strtoull(response.get_header_value("Content-Length").c_str(), nullptr, 10)
                            : response.body.size();
            }
            log(requestLogLine(request.method, request.target.empty() ? request.path : request.target,
                               response.status, bytes));
        });
}

} // namespace qiwu::tools
