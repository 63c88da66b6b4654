#pragma once

// Forward declarations of the object tree's public types, for headers that only pass them around.

class TNod;
class TNodClass;
class TNodMajor;
class TNodFolder;
class TNodProperty;
class TNodPropVirtual;
class TNodRoot;
class TNodSubscriber;
class TNodClassRegistry;
class TNodPageWriter;
// The page writer a node's page is written with (the page builder's THTMLBuffer, see html/HTMLBuffer.h).
class THTMLBuffer;
using THTMLPage = THTMLBuffer;
class TTreeClock;
struct TNodEvent;
struct TWebActorContext;
