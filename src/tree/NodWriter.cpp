/*
 * Keeps the context's writer pointer in step with the nested scopes: a new scope puts its own
 * record in front, and its end puts back the one it found.
 */
#include "tree/NodWriter.h"

#include <utility>

TNodWriterContext& NodWriterContext()
{
    if (TNodWriterContext* current = TNodWriterContext::Current()) return *current;
    static TNodWriterContext base { TNestedBase {} };
    return base;
}

TNodWriterScope::TNodWriterScope(TNod* user)
    : m_context(NodWriterContext())
    , m_saved(std::exchange(m_context.writer, &m_writer))
{
    m_writer.user = user;
    if (user != nullptr) (void)user->Subscribe(*this);
}

TNodWriterScope::~TNodWriterScope()
{
    m_context.writer = m_saved;
    // A user that went first was cleared by NodNotify, so no call reaches it here.
    if (m_writer.user != nullptr) m_writer.user->Unsubscribe(*this);
}

void TNodWriterScope::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Unsubscribed && &node == m_writer.user) m_writer.user = nullptr;
}

const TNodWriter* NodWriter() { return NodWriterContext().writer; }
