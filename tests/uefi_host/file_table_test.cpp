/*
 * Checks the backend's fixed-size table, which maps small integer file handles to firmware handle
 * pointers, each with a written flag. Slots are handed out lowest free first. Any handle outside
 * the table, or not in use, reads as null and not written, and removing it does nothing.
 */
#include "platform/uefi/file_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using uefi::FileTable;

TEST(FileTable, HandsOutFreeSlotsUntilFull) {
  FileTable table;
  // This holds one more address than the table has slots, so an add past full can be tried. The
  // ints are only used for their addresses.
  int firmware[FileTable::CAPACITY + 1];
  for (size_t i = 0; i < FileTable::CAPACITY; ++i) {
    EXPECT_FALSE(table.full());
    // Odd slots are marked written, so a flag stored in the wrong slot would show.
    const bool written = i % 2 == 1;
    ASSERT_EQ(table.add(&firmware[i], written), static_cast<FileHandle>(i));
  }
  EXPECT_TRUE(table.full());
  EXPECT_EQ(table.add(&firmware[FileTable::CAPACITY], false), FILE_INVALID);
  for (size_t i = 0; i < FileTable::CAPACITY; ++i) {
    const auto file = static_cast<FileHandle>(i);
    EXPECT_EQ(table.handle(file), &firmware[i]);
    EXPECT_EQ(table.written(file), i % 2 == 1);
  }

  // A freed slot is the next one handed out, and forgets what it held.
  table.remove(3);
  EXPECT_FALSE(table.full());
  EXPECT_EQ(table.handle(3), nullptr);
  EXPECT_FALSE(table.written(3));
  EXPECT_EQ(table.add(&firmware[FileTable::CAPACITY], false), 3);
  EXPECT_EQ(table.handle(3), &firmware[FileTable::CAPACITY]);
  EXPECT_FALSE(table.written(3));
}

TEST(FileTable, RefusesNoHandleAndHandlesNotInUse) {
  FileTable table;
  // A null firmware handle is refused without using a slot, so the next add still gets slot 0.
  EXPECT_EQ(table.add(nullptr, true), FILE_INVALID);
  int firmware = 0;
  ASSERT_EQ(table.add(&firmware, true), 0);
  const FileHandle strangers[] = {FILE_INVALID, INT16_MIN, 1,
                                  static_cast<FileHandle>(FileTable::CAPACITY), INT16_MAX};
  for (FileHandle file : strangers) {
    SCOPED_TRACE(file);
    EXPECT_EQ(table.handle(file), nullptr);
    EXPECT_FALSE(table.written(file));
    table.remove(file);  // harmless
  }
  EXPECT_EQ(table.handle(0), &firmware);
  EXPECT_TRUE(table.written(0));
}

}  // namespace
