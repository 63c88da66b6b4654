#pragma once

// The class registry: turns a class code saved in a tree or declared in a property table back into a
// node class. It is an object built at start and filled by explicit calls (RegisterTreeClasses here,
// and one such call per subsystem that adds node classes); nothing registers itself at load time.
// A root reads the registry it was given (TNodRoot::SetRegistry); the registry owns nothing but its
// table, and the classes it names are static.

#include "tree/Nod.h"

#include <cstdint>
#include <unordered_map>

class TNodClassRegistry {
public:
    TNodClassRegistry() = default;
    TNodClassRegistry(const TNodClassRegistry&) = delete;
    TNodClassRegistry& operator=(const TNodClassRegistry&) = delete;

    // Maps the class's own code to it. Code 0 stays the plain TNod's: a class that publishes 0 is made by
    // its owner only (the configuration node, a property made by its parent), and a saved record of code 0
    // that meets no such node reads as the variable of its value type.
    void Register(const TNodClass& cls) { RegisterAlias(cls.Code(), cls); }
    // Maps a further code to a class that saves itself under another code (read-only codes).
    void RegisterAlias(std::int32_t code, const TNodClass& cls)
    {
        if (code != 0) m_classes[code] = &cls;
    }
    [[nodiscard]] bool IsRegistered(std::int32_t code) const { return m_classes.contains(code); }
    std::size_t Count() const { return m_classes.size(); }
    // Calls f(code, class) for every code held, in no particular order (a catalogue sorts what it lists).
    template <class F> void ForEachClass(F&& f) const
    {
        for (const auto& [code, cls] : m_classes) f(code, *cls);
    }

    // The class of a code; the plain TNod for a code it does not hold (the readers' "unknown").
    const TNodClass& NodClassFromCode(std::int32_t code) const;
    // The kind (QOD value type) of the class of a code; 0 for an unknown code.
    std::uint8_t NodKindFromCode(std::int32_t code) const { return NodClassFromCode(code).Info().kind; }

private:
    std::unordered_map<std::int32_t, const TNodClass*> m_classes;
};

// The variable class of a QOD value type: 1 to 8 the variables of codes 33 to 40, any other a folder.
const TNodClass& NodVarClassFromType(std::uint8_t type);
// The class code of a value type: 0 and 9 to 15 give 2 (folder), 1 to 8 give 33 to 40.
std::int32_t NodCodeFromType(std::uint8_t type);
inline std::int32_t NodCodeOfClass(const TNodClass& cls) { return cls.Code(); }

// Registers the classes of the object tree's core: root, folder, variables and property classes.
void RegisterTreeClasses(TNodClassRegistry& registry);
