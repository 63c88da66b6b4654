#pragma once

// The preparation tests' tree: a root with the control's class registry and a clock the test drives, a process
// node holding the preparation folder "GRPH" as its property 2 (as the control's process node makes it), and the
// helpers that read a QOD image as hexadecimal text.

#include "graphcontrol/WGrphPrepa.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod.h"
#include "tree/Nod_BDClass.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

class TPrepaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTreeClasses(registry);
        plotwing::RegisterPrepaClasses(registry);
        root = MakeTree(process, folder);
    }

    // A started tree: root, "PROC", its folder "GRPH".
    TNodRootOwner MakeTree(TNod*& processOut, plotwing::TNodPrepaFolder*& folderOut)
    {
        TNodRootOwner tree = TNodRoot::Create(false);
        tree->SetClock(clock);
        tree->SetRegistry(&registry);
        processOut = TNod::Create(TNodFolder::StaticClass(), "PROC", *tree);
        folderOut = plotwing::CreatePrepaFolder(*processOut, "", nullptr, plotwing::kDefaultHistoryPeriod);
        tree->Command(TNodCommand::Start);
        return tree;
    }

    static std::string Hex(const TBuffer& buffer)
    {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (std::uint8_t b : buffer.Bytes()) {
            if (!out.empty()) out += ' ';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

    static std::unique_ptr<TBuffer> FromHex(std::string_view hex)
    {
        auto buffer = std::make_unique<TBuffer>(0, 64);
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        for (std::size_t i = 0; i + 1 < hex.size();) {
            if (hex[i] == ' ') {
                ++i;
                continue;
            }
            buffer->AddByte(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
            i += 2;
        }
        return buffer;
    }

    TFakeTreeClock clock;
    TNodClassRegistry registry;
    TNod* process = nullptr;
    plotwing::TNodPrepaFolder* folder = nullptr;
    TNodRootOwner root;
};
