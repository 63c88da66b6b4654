// The tests' own PostgreSQL server (support/PostgresServer.h) for a browser walk: started on 127.0.0.1 inside
// the walk's network namespace, it prints "PORT <n>" once it answers, then runs until its standard input closes
// (the walk ended or died) and stops. Exit 77 when the server's package is missing (the walk then skips).
//
//   dorvan_postgres_peer

#include "support/PostgresServer.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    if (TPostgresServer::BinaryFolder().empty()) {
        std::fprintf(stderr, "%s\n", TPostgresServer::MissingMessage().c_str());
        return 77;
    }
    TPostgresServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "the PostgreSQL server did not start: %s\n", server.Log().c_str());
        return 1;
    }
    std::printf("PORT %d %s\n", server.Port(), TPostgresServer::BinaryFolder().c_str());
    std::fflush(stdout);
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) { }
    return 0;
}
