#pragma once
// Address space reserved without memory behind it, and pages committed and given back inside it.
#include <cstddef>
#include <cstdint>

namespace os {

// The granularity of commits and of reservations' starts (a multiple of the page size).
std::size_t virtualMemoryGranularity();
// Reserves bytes of address space, readable and writable by nothing; null when the process cannot.
void* reserveAddressSpace(std::size_t bytes);
// Makes [p, p + bytes) readable and writable; the pages read as zero until written. p and bytes
// are multiples of the granularity. False when the system refuses the memory.
bool commitPages(void* p, std::size_t bytes);
// Makes committed pages present, as a write to each would, without writing to them (in an address
// sanitizer build their shadow too). False where the system cannot (the caller then writes to each
// page).
bool populatePages(void* p, std::size_t bytes);
// Gives the pages back: they hold nothing and are unreadable until committed again.
void decommitPages(void* p, std::size_t bytes);
// Bytes of the pages over [p, p + bytes) in memory now; -1 where the system does not tell.
std::int64_t residentBytes(const void* p, std::size_t bytes);
void releaseAddressSpace(void* p, std::size_t bytes);

// Maps every page of the loaded module (library or program) that holds address into the process,
// so that code and read-only data run for the first time later (on an audio thread) find their
// pages present. Where the system has no such listing, nothing happens.
void prefaultModule(const void* address);

} // namespace os
