#pragma once

// The exchange model's test tree: the resources' tree (fake clock, attribute node, resource folder ":RESS",
// ":Plant.B" and ":Plant.X" to link inputs to) with the exchange classes registered, and helpers that make
// sites and variables through the resource folder as the pages do.

#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "exchange/Ress_IETyped.h"
#include "resources/RessFixtures.h"

class TIETest : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterIEClasses(registry);
    }
    template <class T> T* MakeIn(TNod& parent, std::string_view name = {})
    {
        T* made = Make<T>(name, &parent);
        EXPECT_NE(made, nullptr);
        return made;
    }
    static void SetKind(TNodRessImportExport& variable, int kind)
    {
        ASSERT_TRUE(variable.SetPropSmall(TIEProp::Kind, static_cast<std::int8_t>(kind)));
    }
};
