// The network of a test: pages and downloads by address, with hooks at the points where a test
// looks at the window or holds the worker. With a network set, downloads go there instead.
#pragma once

#include "common/http/DownloadMessages.h"
#include "common/http/UpdateTransport.h"
#include "common/text/TextOps.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace qiwu::test {

class ScriptedTransport final : public http::UpdateTransport {
public:
    struct Download {
        text::Bytes content;
        std::int32_t contentLength = 0;  // as the server states it; 0 for none
        std::vector<std::int32_t> steps; // the received totals reported as progress, in order
        bool fails = false;
    };

    text::Bytes fetchPage(std::string_view url) override {
        pageRequests.emplace_back(url);
        if (onPage) {
            onPage(url);
        }
        const auto page = pages.find(text::Text(url));
        return page == pages.end() ? text::Bytes{} : page->second;
    }

    text::Bytes download(std::string_view url, const http::ProgressCallback& onProgress,
                         const http::DownloadServices& services) override {
        downloads.emplace_back(url);
        if (onDownload) {
            onDownload(url);
        }
        if (network) {
            return network->download(url, onProgress, services);
        }
        const auto found = files.find(text::Text(url));
        if (found == files.end() || found->second.fails) {
            services.notify(http::unreachableMessage(url));
            return {};
        }
        const Download& file = found->second;
        for (std::size_t i = 0; i < file.steps.size(); ++i) {
            onProgress(file.contentLength, file.steps[i], 10, file.steps[i]);
            if (afterStep) {
                afterStep(i);
            }
        }
        return file.content;
    }

    std::map<text::Text, text::Bytes> pages;
    std::map<text::Text, Download> files;
    std::unique_ptr<http::UpdateTransport> network;
    // Called on the worker's thread as a page is asked for, as a download begins, and after each
    // progress step of a download (with the step's index).
    std::function<void(std::string_view url)> onPage;
    std::function<void(std::string_view url)> onDownload;
    std::function<void(std::size_t step)> afterStep;
    std::vector<text::Text> pageRequests;
    std::vector<text::Text> downloads;
};

} // namespace qiwu::test
