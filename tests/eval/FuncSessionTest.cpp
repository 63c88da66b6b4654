// The Session group: the named values, the start and the user of the session of the request that the
// current page builder serves, and its end; without a builder or a session, false, 0 or an empty text.

#include "eval/FuncObjectsSupport.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLMemorySessions.h"
#include "kernel/K2Context.h"

#include <gtest/gtest.h>

#include <memory>

using namespace functest;

namespace {

// Evaluates the session functions as expression texts against an in-memory session store, reached
// through the current page builder. SetUp builds a tree with one user, then registers the store
// and the builder globally; TearDown withdraws both. No session exists until a test calls
// SetSessionUser.
class FuncSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        user = root->CreateChild(TNodFolder::StaticClass(), "Operator", true);
        sessions.AddUser(*user, THTMLUserInfo { true, 2, false, 0 });
        HTMLSetSessionService(&sessions);
        html = std::make_unique<THTMLBuffer>();
        HTMLSetCurrent(html.get());
    }
    void TearDown() override
    {
        // Withdrawn before the reset, so that the global pointer does not outlive the builder.
        HTMLSetCurrent(nullptr);
        html.reset();
        HTMLSetSessionService(nullptr);
    }
    void Expect(std::initializer_list<TTextCase> cases) { ExpectRuns(cases, root.get(), nullptr); }

    // Members are destroyed in reverse order, so the contexts outlive the tree, the store and the
    // builder.
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TNodRootOwner root = TNodRoot::Create(false);
    THTMLMemorySessions sessions { 4242 };
    std::unique_ptr<THTMLBuffer> html;
    TNod* user = nullptr;
};

TEST_F(FuncSessionTest, NamedValuesOfTheRequestsSession)
{
    Expect({
        { "SessVarWrite('Page';'3')", D(false) }, // no session yet
        { "SessUserPath", T("") },
        { "SessStartDate", A(0) },
    });
    ASSERT_TRUE(html->SetSessionUser(user));
    // The cases run in order and share the session: the read gives '1', its default, before the
    // write and '3' after it.
    Expect({
        { "SessUserPath", T(user->GetRootPath()) },
        { "SessVarExiste('Page')", D(false) },
        { "SessVarRead('Page';'1')", T("1") },
        { "SessVarWrite('Page';'3')", D(true) },
        { "SessVarExiste('page')", D(true) },
        { "SessVarRead('Page';'1')", T("3") },
        { "SessVarWrite('Other';'x')", D(true) },
        { "SessVarWrite('Page')", D(false) }, // no value
        { "SessVarWrite('';'x')", D(false) },
        { "SessVarClear('Page')", D(true) },
        { "SessVarExiste('Page')", D(false) },
        { "SessVarExiste('Other')", D(true) },
        { "SessVarClear", D(true) }, // all of them
        { "SessVarExiste('Other')", D(false) },
    });
    // Evaluated for its effect, which the next two checks confirm in the store and in the builder.
    EXPECT_EQ(RunAs("SessStop", root.get(), nullptr).kind, TEvalKind::Error); // no result
    EXPECT_EQ(sessions.SessionCount(), 0U);
    EXPECT_EQ(html->SessionNumber(), 0U);
    Expect({ { "SessUserPath", T("") }, { "SessVarExiste('Other')", D(false) } });
}

TEST_F(FuncSessionTest, WithoutAPageBeingBuilt)
{
    ASSERT_TRUE(html->SetSessionUser(user));
    HTMLSetCurrent(nullptr);
    // Even the default 'd' is not given back here, unlike in a session without the value.
    Expect({
        { "SessVarWrite('Page';'3')", D(false) },
        { "SessVarRead('Page';'d')", T("") },
        { "SessUserPath", T("") },
        { "SessVarClear", D(false) },
    });
    // The session outlives the loss of the current builder.
    EXPECT_EQ(sessions.SessionCount(), 1U);
}

} // namespace
