/*
 * Applies stored settings to the node tree and serves the page that edits them. The settings form
 * two sections: SYSTEM, with a fixed list of eight keys, and USER, with lines of the form
 * path=value that set the value of the node at that path. After Start, the first tick runs Apply
 * once, which reads both sections through the hardware platform and sets the identity, the LAN
 * address and the node values. The page writer handles a POST first, commits what changed, then
 * draws the page from the stored settings. Saving an edit does not by itself apply it; the page's
 * apply action does.
 */
#include "system/Nod_Config.h"

#include "html/HTMLBuffer.h"
#include "ipstack/Net_TCP.h"
#include "kernel/Hard.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolNet.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "system/SystemContext.h"

#include <array>

namespace {

// Longest identity passed to the kernel; Apply cuts the rest, so a 70 character IDENTITY loses its
// last 7.
constexpr std::size_t kIdentityMax = 63;
// Limit given to NextKey for a USER line, and to the read of the posted KILL path.
constexpr std::size_t kUserLineMax = 255;

// The SYSTEM keys by index.
constexpr std::array<std::string_view, 8> kSystemKeys
    = { "IDENTITY", "APP_START", "FILE_QK2", "IP_ADD", "IP_MASK", "IP_DNS1", "IP_DNS2", "IP_DHCP" };

// Callers read keys with kUnset as the default, so a missing key and a key with an empty value
// both count as not set.
bool IsSet(std::string_view value) { return !value.empty() && value != TNodConfig::kUnset; }

// Drops bytes 0 to 31, so a line break or tab cannot end up inside a path or value. The cast
// matters where char is signed: byte 195 would compare as -61 and be dropped, while as unsigned it
// is kept.
std::string WithoutControls(std::string_view text)
{
    std::string clean;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 32) clean += c;
    return clean;
}

// The local network: the first Ethernet network of the hardware folder.
TNodNetIP* LocalNetwork(TNod& root)
{
    // The result may be null, so callers test it before touching the network.
    TNod* lan = root.FindPath(":Net.LAN");
    return lan != nullptr ? lan->As<TNodNetIP>() : nullptr;
}

} // namespace

DORVAN_NOD_CLASS_DEF(TNodConfig, TNodProperty, ClassInfoDefault(0, 0))

TNodConfig* ConfigNode() { return SystemContext().configNode; }

// Covers a node that is freed without having been through Destroy. The comparison leaves the
// pointer alone when another node has registered itself since.
TNodConfig::~TNodConfig()
{
    if (SystemContext().configNode == this) SystemContext().configNode = nullptr;
}

// Create registers this node as the one ConfigNode returns, replacing an earlier one. Start only
// arms the tick, and the work is done in Tick.
void TNodConfig::StateChanged(TNodCommand kind)
{
    TNodProperty::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        SystemContext().configNode = this;
        break;
    case TNodCommand::Start:
        // Applied once, at the first tick, when every node of the loaded tree has started.
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        // Switched off before applying, so the settings are applied once per Start and not again
        // at each tick.
        TickEnable(false);
        (void)Apply();
        break;
    case TNodCommand::Destroy:
        if (SystemContext().configNode == this) SystemContext().configNode = nullptr;
        break;
    default:
        break;
    }
}

// Returns the number of USER lines whose path led to a node, whether or not the node took the
// value; 0 without a platform or a root. SYSTEM keys go first, so USER lines act on top of them.
int TNodConfig::Apply()
{
    THard* hard = HardPlatform();
    TNod* root = Root();
    if (hard == nullptr || root == nullptr) return 0;

    std::string address;
    std::string mask;
    for (std::size_t index = 0; index < kSystemKeys.size(); ++index) {
        const std::string value = hard->ReadString(kSystemSection, kSystemKeys[index], kUnset);
        if (!IsSet(value)) continue;
        // The cases are positions in kSystemKeys: 0 is IDENTITY, 3 is IP_ADD, 4 is IP_MASK.
        // Reordering that array means changing these numbers, and the tests for row 7 (IP_DHCP) in
        // the page writer.
        switch (index) {
        case 0:
            SetKernelIdentityText(value.substr(0, kIdentityMax));
            break;
        case 3:
            // Address and mask are only collected here, because the mask is used after the loop
            // and only when an address is set too.
            address = value;
            break;
        case 4:
            mask = value;
            break;
        default:
            // APP_START, FILE_QK2 and IP_DHCP are read by others; the DNS servers wait for the IP hub's
            // properties.
            break;
        }
    }
    if (!address.empty()) {
        // An address that does not read as one leaves the network as it is.
        TNodNetIP* network = LocalNetwork(*root);
        const TIPAddr newAddress = IPAddrFromText(address);
        if (network != nullptr && newAddress != 0 && network->Address() != newAddress) network->SetAddress(newAddress);
        // The mask is judged on its own: it is set even when the address text did not read. An
        // empty or unreadable mask gives 0 and leaves the current one, and an equal one is not set
        // again.
        const TIPAddr newMask = mask.empty() ? 0 : IPAddrFromText(mask);
        if (network != nullptr && newMask != 0 && network->Mask() != newMask) network->SetMask(newMask);
    }

    int applied = 0;
    hard->ResetSectionCache();
    std::string line;
    while (hard->NextKey(kUserSection, line, kUserLineMax)) {
        const std::string clean = WithoutControls(line);
        const std::size_t equals = clean.find('=');
        // The split is at the first '=', so ":A.B=x=y" gives path ":A.B" and value "x=y". Without
        // '=', find returns npos, the whole line becomes the path and the value is empty.
        const std::string path = clean.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : clean.substr(equals + 1);
        if (path.empty()) continue;
        TNod* node = root->FindPath(path);
        // A path that leads to no node is skipped without being counted; the page marks such a
        // line with "?".
        if (node == nullptr) continue;
        (void)node->SetValueText(value);
        ++applied;
    }
    return applied;
}

// ---------------------------------------------------------------------------------------------------
// The page

namespace {

constexpr std::size_t kUserLinesMax = 100;
// Shown in place of a secret value and recognised again when the form comes back, so both uses
// must share this text.
constexpr std::string_view kSecretMask = "********";
// The action numbers travel in the ValConf field: WriteConfirmAction puts them there and
// WriteHTMLPage compares them on the POST.
constexpr int kApplyAction = 26;
constexpr int kClearAction = 27;

bool IsSystemKey(std::string_view key)
{
    for (std::string_view name : kSystemKeys)
        if (StrSameText(key, name)) return true;
    return false;
}

// Changes only the letters a to z; other bytes, accented letters included, stay as they are.
std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// A button that asks first and then posts "ValConf" with the page's own form.
void WriteConfirmAction(THTMLBuffer& html, int action, std::string_view caption)
{
    // The type "button" keeps a click from submitting the form before the question is answered.
    // The script submits document.forms[0], so the page's own form must come first in the
    // document. The caption stands in a single-quoted script string and must hold no apostrophe.
    html.Tag("<button type=\"button\"");
    html.Attr("onclick",
        "if(confirm('" + std::string(caption)
            + " ?')){var MyIn=document.createElement('input');MyIn.type='hidden';MyIn.name='ValConf';MyIn.value='"
            + std::to_string(action) + "';document.forms[0].appendChild(MyIn);document.forms[0].submit();}");
    html.Tag(">");
    html.Text(caption);
    html.Tag("</button>");
}

} // namespace

// Gives the USER lines as path and value pairs, at most kUserLinesMax of them. Empty paths and
// names of SYSTEM keys are left out and do not count towards the limit.
std::vector<std::pair<std::string, std::string>> TNodConfig::UserLines()
{
    std::vector<std::pair<std::string, std::string>> lines;
    THard* hard = HardPlatform();
    if (hard == nullptr) return lines;
    hard->ResetSectionCache();
    std::string line;
    while (lines.size() < kUserLinesMax && hard->NextKey(kUserSection, line, kUserLineMax)) {
        const std::string clean = WithoutControls(line);
        const std::size_t equals = clean.find('=');
        std::string path = clean.substr(0, equals);
        if (path.empty() || IsSystemKey(path)) continue;
        lines.emplace_back(std::move(path), equals == std::string::npos ? std::string() : clean.substr(equals + 1));
    }
    return lines;
}

// Tests the path text first, so a line is recognised even when its node does not exist:
// ":Mail.Passwd" becomes ":MAIL.PASSWD", which contains "PASSW". The name of the node found is
// tested as well, for a path that does not spell it out. A null root leaves only the first test.
bool TNodConfig::HoldsSecret(TNod* root, std::string_view path)
{
    const std::string upper = Upper(path);
    if (upper.find("PSW") != std::string::npos || upper.find("PASSW") != std::string::npos) return true;
    TNod* node = root != nullptr ? root->FindPath(path) : nullptr;
    if (node == nullptr) return false;
    const std::string name = Upper(node->GetName());
    return name.find("PSW") != std::string::npos || name.find("PASSW") != std::string::npos;
}

void TNodConfig::WriteHTMLPage(THTMLPage& html)
{
    THard* hard = HardPlatform();
    // Mode 1 is the USER tab; any other page mode falls back to 0, the SYSTEM tab.
    const std::int32_t mode = html.PageMode() == 1 ? 1 : 0;
    const bool admin = html.UserLevel() >= 4;
    html.RemoveQueryParam("ValConf"); // a link or a reload never acts
    bool changed = false;
    // Users below level 4 still get the page, but what they post is ignored.
    if (admin && hard != nullptr && html.PostedData()) {
        std::string value;
        const int action = html.FindPostedField("ValConf", value, 8) ? StrToIntS(value) : 0;
        if (action == kApplyAction) (void)Apply();
        if (action == kClearAction) hard->ClearSettings();
        if (mode == 1) {
            std::string kill;
            if (html.FindPostedField("KILL", kill, kUserLineMax) && !kill.empty())
                changed = hard->DeleteKey(kUserSection, kill);
            // The page numbers its rows from P0, and a row that was not posted is passed over.
            for (std::size_t row = 0; row <= kUserLinesMax; ++row) {
                std::string path;
                if (!html.FindPostedField("P" + std::to_string(row), path, 60)) continue;
                path = WithoutControls(path);
                // A path must start with ':' and hold no '=', since a stored line is split at its
                // first '=' and the rest would be read back as value.
                if (path.empty() || path.front() != ':' || path.find('=') != std::string::npos) continue;
                std::string text;
                (void)html.FindPostedField("V" + std::to_string(row), text, 60);
                text = WithoutControls(text);
                // An untouched secret comes back as the mask. Storing it would replace the real
                // password with eight asterisks.
                if (text == kSecretMask && HoldsSecret(Root(), path)) continue;
                // Equal text is not written, so a form sent back unedited causes no commit.
                if (hard->ReadString(kUserSection, path, kUnset) == text) continue;
                hard->WriteString(kUserSection, path, text);
                changed = true;
            }
        } else {
            for (std::size_t row = 0; row < kSystemKeys.size(); ++row) {
                std::string enabled;
                // A row without its E field is left alone, not taken as unchecked.
                if (!html.FindPostedField("E" + std::to_string(row), enabled, 8)) continue;
                std::string text;
                (void)html.FindPostedField("S" + std::to_string(row), text, 60);
                text = WithoutControls(text);
                // Row 7 has no text input on the page, so its text is taken from the check box.
                if (row == 7) text = enabled == "1" ? "1" : "0";
                const std::string old = hard->ReadString(kSystemSection, kSystemKeys[row], kUnset);
                if (enabled == "1" && !text.empty()) {
                    if (old != text) {
                        hard->WriteString(kSystemSection, kSystemKeys[row], text);
                        changed = true;
                    }
                } else if (IsSet(old) && row != 7) {
                    // DeleteKey stands to the left of || so that it runs even when an earlier row
                    // has already set changed.
                    changed = hard->DeleteKey(kSystemSection, kSystemKeys[row]) || changed;
                }
            }
        }
    }
    // One commit covers the whole form, after the last row.
    if (changed && hard != nullptr) (void)hard->CommitSettings();

    html.Clear();
    html.FormBeginHeader("Disk Management", GetIcon(), HeaderButtons({ THTMLButton::Validate }), mode, this);
    html.Tag("<br>");
    html.TabStripBegin();
    html.WriteNodTab("SYSTEM", this, 0, "", 0);
    html.WriteNodTab("USER", this, 0, "", 1);
    html.TabStripEndForm(150);
    html.TableEnd();
    html.TableBegin(0, 1, 100);
    if (mode == 0) {
        html.RowBegin(0, 0);
        for (const char* title : { "Number", "Enabled", "Label", "Value" }) html.WriteHeaderCell(title);
        html.Tag("</tr>");
        for (std::size_t row = 0; row < kSystemKeys.size(); ++row) {
            const std::string value
                = hard != nullptr ? hard->ReadString(kSystemSection, kSystemKeys[row], kUnset) : std::string(kUnset);
            const bool set = IsSet(value);
            html.RowBegin(0, 0);
            html.WriteTextCell(std::to_string(row + 1));
            html.Tag("<td>");
            // IP_DHCP counts as on for "1" or "true" in any letter case; the other rows are on
            // when their key is set.
            const bool on = row == 7 ? set && (value == "1" || Upper(value) == "TRUE") : set;
            html.Tag("<input type=\"checkbox\" value=\"1\"");
            html.Attr("name", "E" + std::to_string(row));
            if (on) html.Tag(" checked");
            // An unchecked box posts nothing, so the hidden field of the same name carries the
            // "0". The script reaches it through nextSibling, so nothing may be written between
            // the two inputs.
            html.Tag(" onclick=\"this.nextSibling.value=this.checked?'1':'0'\">");
            html.Tag("<input type=\"hidden\"");
            html.Attr("name", "E" + std::to_string(row));
            html.Attr("value", on ? "1" : "0");
            html.Tag(">");
            html.Tag("</td>");
            html.WriteTextCell(std::string(kSystemKeys[row]).substr(0, 40));
            html.Tag("<td>");
            if (row != 7)
                html.WriteTextInput(41, false, set ? value : std::string(), "S" + std::to_string(row), "", false);
            html.Tag("</td></tr>");
        }
    } else {
        html.RowBegin(0, 0);
        for (const char* title : { "Number", "Access Path", "Value", "Status", "" }) html.WriteHeaderCell(title);
        html.Tag("</tr>");
        const auto lines = UserLines();
        std::size_t row = 0;
        for (const auto& [path, value] : lines) {
            const bool secret = HoldsSecret(Root(), path);
            html.RowBegin(0, 0);
            html.WriteTextCell(std::to_string(row + 1));
            html.Tag("<td>");
            html.WriteTextInput(61, false, path.substr(0, 60), "P" + std::to_string(row), "", false);
            html.Tag("</td><td>");
            html.WriteTextInput(61, secret, secret ? std::string(kSecretMask) : value.substr(0, 60),
                "V" + std::to_string(row), "", false);
            html.Tag("</td>");
            TNod* node = Root() != nullptr ? Root()->FindPath(path) : nullptr;
            // "?" marks a path that leads to no node at present, which Apply would skip.
            html.WriteTextCell(node != nullptr ? std::string() : std::string("?"));
            html.Tag("<td><button type=\"submit\" name=\"KILL\"");
            html.Attr("value", path);
            html.Tag(">");
            html.Text("Delete");
            html.Tag("</button></td></tr>");
            ++row;
        }
        // Adds a blank row for a new line while there is room: after three lines (P0 to P2) it is
        // P3, shown as number 4.
        if (lines.size() < kUserLinesMax) {
            html.RowBegin(0, 0);
            html.WriteTextCell(std::to_string(row + 1));
            html.Tag("<td>");
            html.WriteTextInput(61, false, "", "P" + std::to_string(row), "", false);
            html.Tag("</td><td>");
            html.WriteTextInput(61, false, "", "V" + std::to_string(row), "", false);
            html.Tag("</td><td></td><td></td></tr>");
        }
    }
    html.TableEnd();
    html.Tag("<br>");
    html.TitleBoxBegin("Preferences", 0);
    html.Tag("<table><tr><td width=250>");
    html.Text("Apply the preferences");
    html.Tag("</td><td>");
    WriteConfirmAction(html, kApplyAction, "Apply the preferences");
    html.Tag("</td></tr><tr><td width=250>");
    html.Text("Delete the preferences");
    html.Tag("</td><td>");
    WriteConfirmAction(html, kClearAction, "Delete the preferences");
    html.Tag("</td></tr></table>");
    html.TitleBoxEnd();
    html.Tag("<br>");
}
