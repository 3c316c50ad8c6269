#pragma once

namespace corvix {

// Initialises libxml2, xmlsec1 (OpenSSL engine), OpenSSL's default and legacy providers (old Windows .pfx exports
// use RC2) and curl. Call once from main() before any thread starts; later calls do nothing. Throws
// platform::Exception when a library refuses to start.
void initLibraries();

// Releases what initLibraries() set up; call once at the very end of the process.
void shutdownLibraries();

} // namespace corvix
