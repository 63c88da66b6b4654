#pragma once

#include "opcontrol/FolderFireWall.h"
#include "tree/Nod.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TNodClassRegistry;

// Web variables of the control's tree: nodes whose value (a BLOB) is a file its web server serves (a picture,
// a document, a page), the page template whose fields are filled from the tree, the web folder, and the
// read/write link that copies its holder's value into the node it names.
namespace corvane {

// What a page built from a web variable expires after: one week.
inline constexpr std::int32_t kWebVarExpirySeconds = 604800;

// The fill of a page template. Tags are read case-blind: `<qos name>` is replaced by the value text of the
// node `name` (nothing when there is none); `<input type="text" name=...>` gets ` value="..."` before its ">",
// a `"checkbox"` or `"radio"` input ` checked` when the node's Boolean is true (false when the name, as
// written, ends with "/"). Every other tag and all text are copied as they are; a tag left open at the end is
// copied as it is. Values are escaped for HTML: a node's text never becomes markup.
struct TTemplateNode {
    bool found = false;
    std::string text;
    bool on = false;
};
using TTemplateLookup = std::function<TTemplateNode(std::string_view path)>;
[[nodiscard]] std::string TemplateFill(std::string_view html, const TTemplateLookup& lookup);
// The lookup of a page node: paths relative to it. TemplateFill hands it paths filtered to node-path characters.
[[nodiscard]] TTemplateLookup TemplateLookupFrom(TNod& page);

// What a request asks of a web variable, as the control's web server reads it: the response mode of its
// builder (1 and 2 are the builder's own pages), the code of its last parameter and its numeric parameter.
struct TWebVarRequest {
    int mode = 0;
    int lastParamCode = 0;
    std::int64_t number = 0;
};
// What a web variable answers: the bytes, a page (HTML) or a file, when it expires (kernel time), or that its
// parent writes the page.
struct TWebVarAnswer {
    std::string body;
    bool html = false;
    bool parentPage = false;
    std::int32_t expires = 0;
};
inline constexpr int kWebParamParentPage = 16;

// `TNodForVarHTML`: a BLOB served as a file.
class TNodForVarHTML : public TNodVarBLOB {
public:
    DORVAN_NOD_CLASS(TNodForVarHTML);
    // A plain request gets the bytes as they are; a request whose last parameter has the code 16 the parent's
    // page; any other a small page of the node's name, value text and date of change. Expires a week from now.
    virtual void WritePage(const TWebVarRequest& request, TWebVarAnswer& answer);
    // The time a page of the node expires at, from the control's clock.
    [[nodiscard]] static std::int32_t ExpiresAt();
};

class TNodVarWEB : public TNodForVarHTML {
public:
    DORVAN_NOD_CLASS(TNodVarWEB);
};
class TNodVarGIF : public TNodForVarHTML {
public:
    DORVAN_NOD_CLASS(TNodVarGIF);
};
class TNodVarJPG : public TNodForVarHTML {
public:
    DORVAN_NOD_CLASS(TNodVarJPG);
};
// The pictures of the control's binary store, by the number a request asks (built in code, no class code).
class TNodVarGIFBD : public TNodVarGIF {
public:
    DORVAN_NOD_CLASS(TNodVarGIFBD);
    // The picture whose number the request gives; an empty answer for a number that names none.
    void WritePage(const TWebVarRequest& request, TWebVarAnswer& answer) override;
};

// `TNodVarHTML`: a page template, filled from the tree around it at every request.
class TNodVarHTML : public TNodVarBLOB {
public:
    DORVAN_NOD_CLASS(TNodVarHTML);
    // The template filled from the nodes relative to this one.
    [[nodiscard]] std::string Fill();
    // The page of a request: first its posted fields, each naming a node relative to this one whose value
    // becomes the posted text, but only for a POST (`mayWrite`) and only where the viewer's level reaches the
    // node's write level; then the fill. Expires a week from now. Answers the number of values written.
    int WritePage(const std::vector<std::pair<std::string, std::string>>& posted, bool mayWrite, int viewerLevel,
        TWebVarAnswer& answer);
};

// `TNodFolderWEB`: an access folder that holds the store's pictures as "LIB~GIF" and is readable by guests.
class TNodFolderWEB : public TNodFolderFireWall {
public:
    DORVAN_NOD_CLASS(TNodFolderWEB);
    void StateChanged(TNodCommand kind) override;
};

// `TNodLinkRW`: a link that also writes its holder's value into its target whenever the holder changes.
class TNodLinkRW : public TNodLinkR {
public:
    DORVAN_NOD_CLASS(TNodLinkRW);
    void StateChanged(TNodCommand kind) override;

private:
    void SourceEvent(TNod& node, TNodReason reason);
    TNodCallbackSubscriber m_source { [this](TNod& node, TNodReason reason) { SourceEvent(node, reason); } };
    TNod* m_sourceNode = nullptr;
    bool m_writing = false;
};

// The control's typed aliases (codes 49 to 56): variables whose link, property 1 "Link", is a TNodLinkRW, so a
// value written into the alias goes on to the node it names. They take the codes of the tree's own aliases in
// the control's registry.
#define CORVANE_ALIAS_CLASS(Type, Base)                                                                                \
    class Type : public Base {                                                                                         \
    public:                                                                                                            \
        DORVAN_NOD_CLASS(Type);                                                                                        \
    };
CORVANE_ALIAS_CLASS(TNodAliasBoolean, TNodVarBoolean)
CORVANE_ALIAS_CLASS(TNodAliasSmall, TNodVarSmall)
CORVANE_ALIAS_CLASS(TNodAliasShort, TNodVarShort)
CORVANE_ALIAS_CLASS(TNodAliasLong, TNodVarLong)
CORVANE_ALIAS_CLASS(TNodAliasSingle, TNodVarSingle)
CORVANE_ALIAS_CLASS(TNodAliasDouble, TNodVarDouble)
CORVANE_ALIAS_CLASS(TNodAliasString, TNodVarString)
CORVANE_ALIAS_CLASS(TNodAliasBLOB, TNodVarBLOB)
#undef CORVANE_ALIAS_CLASS

// The web variables, the web folder, the read/write link and the typed aliases (after the tree's own classes:
// the aliases replace the tree's under their codes).
void RegisterWebVarClasses(TNodClassRegistry& registry);

} // namespace corvane
