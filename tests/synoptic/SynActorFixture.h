#pragma once

// The tree of the actors' tests: the process folder ":vexo" (read level 1, write level 3) with its synoptic
// folder "SYN" started and a page "SYN_1" in it, seen by group 1, and the folder ":Values" of variables that an
// operator may write (write level 2), made before the test's own nodes (MakeNodes); then a pass and a session
// for the administrator and one for the operator.

#include "html/HTMLBuffer.h"
#include "resources/RessPageFixture.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_Synoptique.h"

#include <cstdint>
#include <string>
#include <string_view>

class TSynActorTest : public TRessPageTest {
protected:
    void SetUp() override;
    // The test's own nodes, made before the first pass (the classes they need registered here too).
    virtual void MakeNodes() { }

    // A new actor of the page, the page's actors numbered again.
    template <class T> T* Add(std::string_view name)
    {
        auto* actor = static_cast<T*>(page->CreateChild(T::StaticClass(), std::string(name), true));
        EXPECT_NE(actor, nullptr);
        page->NumberActors();
        return actor;
    }
    static std::string Body(TNodWebActeur* actor, TRenderMode mode = TRenderMode::Live);
    // The page's revision, which a post of its form carries.
    std::string Revision();
    // A post of the page's form with the actor's control.
    void Post(std::uint32_t session, TNodWebActeur* actor, std::int32_t kind, std::string_view value);

    TNodFolderSynoptique* synoptics = nullptr;
    TNodSynoptique* page = nullptr;
    TNod* values = nullptr;
    std::uint32_t adminSession = 0;
    std::uint32_t operSession = 0;
};
