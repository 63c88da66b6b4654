#pragma once

// Kept pages: a page built for a GET is kept, and the same request is answered again from the same bytes,
// without a copy, while everything the page was made from is the same. What every page reads is the key
// kept here: the request as the page reads it (session, user, level, rights, language, sub-page, query,
// window size, host), the tree (its path and shown generations: names, order, links, attributes, levels,
// properties written through their tables), and what every page reads beside it (the skin, the site's
// identity, the texts, the explorer's hooks, the class registry). A page that reads more (node values, a
// drawing's points) gives that as its own extra key, a text of bytes (TKeptKeyText). The skin is known by
// its generation while that stands for its values (GUISkinGeneration), else by all of its values; a request
// is compared with the kept keys where its values are, and copied into a key only for a page built. Only the
// head's time is written anew for each answer. A POST, a request carrying posted data and an answer the server does not
// send itself are never kept nor answered from kept bytes.
//
// Owns the kept bytes only; at most the given number of pages and bytes, the most recently used kept.

#include "html/HTMLKeptKey.h"
#include "tree/Forward.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TKeptPages {
public:
    TKeptPages(std::size_t pagesMax, std::size_t bytesMax);
    ~TKeptPages();
    TKeptPages(const TKeptPages&) = delete;
    TKeptPages& operator=(const TKeptPages&) = delete;

    // Whether the request may be answered from kept bytes at all: a GET without posted data, answered by
    // the web server.
    [[nodiscard]] static bool Keepable(THTMLPage& html);

    // Answers the page of `node`: from the bytes kept for the same request, tree and extra key, or by
    // `write`, whose page is then kept (when it is an ordinary page of the server). A request that is not
    // Keepable, or one made while the tree lends its names for a notification, is written by `write` as it
    // is.
    void Answer(
        THTMLPage& html, const TNod& node, std::string_view extra, const std::function<void(THTMLPage&)>& write);

    std::size_t Count() const;
    std::size_t Bytes() const;
    // Answers given from kept bytes since the store was made.
    std::uint64_t Answers() const { return m_answers; }
    // Drops every kept page: the next ones are built anew.
    void Forget();
    // Drops the pages kept for the node (a node being freed: another one may be made where it was).
    void ForgetNode(const TNod* node);

    std::size_t PagesMax() const { return m_pagesMax; }
    std::size_t BytesMax() const { return m_bytesMax; }

private:
    struct TStore;
    std::unique_ptr<TStore> m_store;
    std::size_t m_pagesMax;
    std::size_t m_bytesMax;
    std::uint64_t m_answers = 0;
};
