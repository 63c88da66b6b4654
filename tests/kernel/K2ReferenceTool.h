#pragma once

// Runs an independent implementation that Debian ships (python3's zlib, hashlib and base64, the openssl
// command, md5sum) on bytes of ours, so that our own codecs and ciphers are checked against code we did
// not write. The input goes through a temporary file; the tool prints its answer on stdout.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

struct TReferenceTool {
    // Writes the bytes to a temporary file, runs the command with "{}" replaced by that file's path, and
    // answers what it printed (empty when the tool could not run).
    static std::string Run(const std::string& commandWithPlaceholder, const std::string& input)
    {
        char path[] = "/tmp/dorvan-reference-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) return {};
        std::size_t written = 0;
        while (written < input.size()) {
            const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
        std::string command = commandWithPlaceholder;
        const std::size_t at = command.find("{}");
        if (at != std::string::npos) command.replace(at, 2, path);
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char chunk[4096];
            std::size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
            ::pclose(pipe);
        }
        ::unlink(path);
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        return output;
    }

    // A python3 one-liner over the bytes of the file, read into the variable d.
    static std::string Python(const std::string& expression, const std::string& input)
    {
        return Run("/usr/bin/python3 -c \"import sys,zlib,hashlib,base64,binascii; d=open(sys.argv[1],'rb').read(); "
                   "sys.stdout.write(str("
                + expression + "))\" {}",
            input);
    }

    static bool Available(const char* program) { return ::access(program, X_OK) == 0; }

    static std::string Hex(const std::string& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : bytes) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return hex;
    }

    static std::string RandomBytes(std::mt19937& random, std::size_t n)
    {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        return bytes;
    }
};
