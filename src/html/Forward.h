#pragma once

// Forward declarations of the page builder's public types, for headers that only pass them around.

class THTMLBuffer;
class THTMLRequest;
class THTMLControl;
class THTMLGridAbstract;
class THTMLSessionService;
class THTMLSessionRecord;
struct THTMLEnvironment;
struct THTMLStyleRecord;
