#pragma once

// THTMLRequest: the request a page is written for, as the page reads it: where it came to, its query and
// back link, the node and page mode it names, the session and user behind it, the browser's facts and
// the posted form. A page reads it through THTMLBuffer::Request(), a read-only view: only the builder
// that owns it changes it (the web server filling it in, a page moving its query or its session through
// the builder's own methods). It lives inside its builder and allocates nothing of its own but the
// posted body that a page keeps while it writes.
//
// Node parameters are looked up from the page node, session values by the session number through the
// session service (HTMLSession.h); a level or a path that names nothing answers false, 0 or nullptr.

#include "html/HTMLText.h"
#include "kernel/K2Buffer.h"
#include "tree/Forward.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class THTMLSessionRecord;

class THTMLRequest {
public:
    THTMLRequest(const THTMLRequest&) = delete;
    THTMLRequest& operator=(const THTMLRequest&) = delete;

    // ---- Where the request came to
    TNod* SiteRoot() const { return m_siteRoot; }
    TNod* Network() const { return m_network; }
    const std::string& RequestPath() const { return m_requestPath; }
    const std::string& Host() const { return m_host; }
    std::uint16_t Port() const { return m_port; }
    // The request is a POST: only a POST of a page's own form may delete (a link, a reload or the back
    // button never does).
    [[nodiscard]] bool IsPostRequest() const { return m_postRequest; }
    // The node whose page is written and its page mode (a page that writes another node's page moves
    // them there).
    TNod* PageNod() const { return m_pageNod; }
    std::int32_t PageMode() const { return m_pageMode; }

    // ---- Query parameters and the back link
    // The query as it came in the request line, still percent-coded: its parameters are split on "&" and
    // "=" first, then each name and value is decoded.
    const std::string& Query() const { return m_query; }
    [[nodiscard]] bool QueryParamAt(
        int n, std::string& name, std::size_t nameWidth, std::string& value, std::size_t valueWidth) const;
    [[nodiscard]] bool FindQueryParam(
        std::string_view name, std::string& value, std::size_t valueWidth = kHTMLTextMax) const;
    [[nodiscard]] bool HasQueryParam(std::string_view name) const;
    std::int32_t GetQueryParamInt(std::string_view name) const;
    TNod* QueryParamNod(std::string_view name, const TNodClass* nodClass = nullptr) const;
    [[nodiscard]] bool FindQueryParamNod(std::string_view name, const TNodClass* nodClass, TNod*& node) const;
    TNod* ItemNod(const TNodClass* nodClass = nullptr) const { return QueryParamNod("ITEM", nodClass); }
    const std::string& BackLink() const { return m_backLink; }
    std::int32_t BackSubPage() const;
    // "?" and the query, with the back link added when the query does not name one; empty for neither.
    std::string QueryWithBack(std::string_view query) const;
    std::string NodPageUrl(TNod* node, std::int32_t pageMode, std::string_view query) const;

    // ---- Session and user
    std::uint32_t SessionNumber() const { return m_sessionNumber; }
    TNod* UserNod() const { return m_userNod; }
    std::uint8_t UserLevel() const { return m_userLevel; }
    [[nodiscard]] bool Expert() const { return m_expert; }
    [[nodiscard]] bool SessionTouched() const { return m_sessionTouched; }
    // The session record (nullptr without session or session service): the session's values are the
    // session's, not the request's, and pages keep theirs there.
    THTMLSessionRecord* Session() const;
    [[nodiscard]] bool HasSessionVar(std::string_view name) const;
    [[nodiscard]] bool GetSessionVar(
        std::string_view name, std::string_view defaultText, std::size_t width, std::string& text) const;
    [[nodiscard]] bool GetSessionVarByte(std::string_view name, bool defaultValue) const;
    std::int32_t GetSessionVarInt(std::string_view name, std::int32_t defaultValue) const;
    std::string GetSessionVarText(std::string_view name, std::string_view defaultText) const;
    TNod* GetSessionVarNod(std::string_view name, TNod* defaultNode, const TNodClass* nodClass = nullptr) const;
    std::int32_t SessionStartTime() const;
    // Whether the request may write this node: user level at least its write level, node writable.
    [[nodiscard]] bool MayWrite(const TNod& node) const;
    // Whether the request may give this text to the node: it may write the node, and when the node is an
    // alias (a link too), it may read the node the text points it at, whose value the alias shows. An
    // empty text for a secret is refused: the page showed the field empty, the secret stays.
    [[nodiscard]] bool MayWriteText(TNod& node, std::string_view text) const;

    // ---- The browser
    std::uint8_t PageLanguage() const { return m_pageLanguage; }
    [[nodiscard]] bool SmallScreen() const { return m_smallScreen; }
    [[nodiscard]] bool CompactLayout() const { return m_compactLayout; }
    [[nodiscard]] bool TScreen() const { return m_tScreen; }
    [[nodiscard]] bool SScreen() const { return m_sScreen; }
    std::uint16_t WindowWidth() const { return m_windowWidth; }
    std::uint16_t WindowHeight() const { return m_windowHeight; }

    // ---- The posted form
    // A form was posted with something to apply (not its Refresh button).
    [[nodiscard]] bool PostedData() const { return m_postedData; }
    // The page's own value list ("WLVID"), as the form brought it back.
    const std::string& ValueList() const { return m_valueList; }
    [[nodiscard]] bool GetListValue(std::string_view name, std::string& value, std::size_t width) const;
    // The posted body as it came (a form's fields or a multipart upload).
    std::string_view PostedBody() const;
    // The name=value pair of a form body that starts at `at`, up to the next '&' or the end (`at` moved
    // past it): %XX escapes decoded, '+' a blank in the value, control characters dropped, non-breaking
    // spaces of the name made blanks, each part cut to its width; false at the end of the body.
    [[nodiscard]] static bool ReadPostedPair(std::string_view body, std::size_t& at, std::string& name,
        std::size_t nameWidth, std::size_t valueWidth, std::string& value);
    // A posted field by name (a button by its "BP_<code>" name); nothing without posted data.
    [[nodiscard]] bool FindPostedField(std::string_view name, std::string& value, std::size_t width) const;

private:
    friend class THTMLBuffer;
    // The request of a builder whose contents hold the posted body until a page keeps it apart.
    THTMLRequest(const TBuffer& contents, std::uint8_t language);

    // Back to the state before any request (the session is left to live on: it is the browser's).
    void Reset(std::uint8_t language);
    // Rebuilds the query with the parameter set to the value (removed for an empty value).
    void SetQueryParam(std::string_view name, std::string_view value);
    // Reads the fields a posted form brings for the whole request: its value list, its window size, and
    // whether something is to be applied.
    void ScanFields();
    static std::string Cut255(std::string_view text) { return std::string(text.substr(0, kHTMLTextMax)); }

    const TBuffer& m_contents;
    // The posted body, moved out of the builder's contents when a page is written so that the page can
    // read it while it writes; nullptr while the body is still in the contents.
    std::unique_ptr<TBuffer> m_posted;
    TNod* m_pageNod = nullptr;
    TNod* m_siteRoot = nullptr;
    TNod* m_network = nullptr;
    std::string m_requestPath;
    std::string m_query;
    std::int32_t m_pageMode = 0;
    std::uint16_t m_port = 0;
    std::string m_host;
    std::string m_backLink;
    // The node path of a "KILL" parameter, taken out of the query when the page is cleared (so that the
    // page's links do not carry it again) and kept for HTMLKillParamNod.
    std::string m_killPath;
    std::uint32_t m_sessionNumber = 0;
    TNod* m_userNod = nullptr;
    bool m_sessionTouched = false;
    std::uint8_t m_userLevel = 0;
    bool m_expert = false;
    bool m_postRequest = false;
    bool m_postedData = false;
    std::string m_valueList;
    std::uint8_t m_pageLanguage = 0;
    bool m_smallScreen = false;
    bool m_compactLayout = false;
    bool m_tScreen = false;
    bool m_sScreen = false;
    std::uint16_t m_windowWidth = 0;
    std::uint16_t m_windowHeight = 0;
};
