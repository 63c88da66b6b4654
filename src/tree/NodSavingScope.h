#pragma once

// A copy of a subtree taken inside a page (an export, a model) must carry the stored passwords of its
// nodes, not the masked text that pages read: the tree is marked as saving while the records are written,
// and put back as it was when the scope ends.

#include "tree/Nod.h"

class TNodSavingScope {
public:
    explicit TNodSavingScope(TNod& node)
        : m_root(node.Root())
        , m_was(m_root != nullptr && m_root->SavingConfig())
    {
        if (m_root != nullptr) m_root->SetSavingConfig(true);
    }
    ~TNodSavingScope()
    {
        if (m_root != nullptr) m_root->SetSavingConfig(m_was);
    }
    TNodSavingScope(const TNodSavingScope&) = delete;
    TNodSavingScope& operator=(const TNodSavingScope&) = delete;

private:
    TNodRoot* m_root;
    bool m_was;
};
