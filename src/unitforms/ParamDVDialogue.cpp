/*
 * Passes the forms' calls on to the window's link dialogue, translates relative paths level by
 * level, and copies the unit's description together with the clock offset set earlier.
 */
#include "unitforms/ParamDVDialogue.h"

bool TParamDVDialogue::IsNodeQueued(const TNod& node) { return m_fiche.HasQueuedRequestUnder(node); }

void TParamDVDialogue::SetLink(std::string_view linkPath, std::int32_t classCode, std::string_view targetPath)
{
    m_fiche.SetRemoteValue(linkPath, classCode, targetPath);
}

std::string TParamDVDialogue::TranslatePath(std::string_view path, const TNod* node)
{
    // Each level of a relative path is a property name of the unit's vocabulary.
    if (path.empty() || path == "." || path.starts_with(":")) return std::string(path);
    std::string out;
    std::size_t start = 0;
    // The bound includes the end, so a trailing dot still yields its empty last level and "A."
    // keeps its dot. All levels are looked up against the same node.
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::string_view level = path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
        if (!out.empty()) out += '.';
        out += TranslateName(&m_vocabulary, level, const_cast<TNod*>(node));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

TUnitTraits TParamDVDialogue::UnitTraits()
{
    // A fresh copy each time, so a later SetClockOffset shows only in traits asked for afterwards.
    TUnitTraits traits;
    traits.options = m_unit.options;
    traits.version2 = m_unit.version2;
    traits.major = m_unit.major;
    traits.clockOffset = m_clockOffset;
    return traits;
}
