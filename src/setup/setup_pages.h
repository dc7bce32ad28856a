// The editor's flow state and its pages, each working on `cmos_image` (the time and date page
// on the clock as well). The flow in cmos_setup.cpp runs them in a fixed order.
#pragma once
#include <cstdint>

#include "platform/dos/crt.h"

namespace kmqt {

// Model bytes (F000:FFFE).
constexpr uint8_t kModelAt = 0xFC;        // the full editor
constexpr uint8_t kModelTimeOnly = 0xFA;  // time and date only
uint8_t machine_model();

// Time and date (the ticker it hooks on INT 1Ch while the confirmation question waits).
uint8_t time_date_page(uint8_t status_flags);
void time_ticker();

// Drives.
void diskette_page();
void fixed_disk_page(uint8_t status_flags);
uint8_t fixed_disk_type_entry(char drive);

// Display and memory.
void display_page();
void base_memory_page(uint8_t status_flags);
void expansion_memory_page(uint8_t status_flags);
bool ram_present(uint16_t segment);
bool find_adapter_rom();
void show_memory_error();

}  // namespace kmqt
