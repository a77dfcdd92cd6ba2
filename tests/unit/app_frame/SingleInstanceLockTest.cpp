/*
 * Checks SingleInstanceLock on one path. A second lock reports heldElsewhere while the first
 * lives, and the path is free again once both are destroyed. A lock whose file cannot be made does
 * not count as held.
 */
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "platform/instance/SingleInstanceLock.h"

namespace
{
TEST (SingleInstanceLock, OneHolderAtATimeAndFreedWithItsHolder)
{
    juce::TemporaryFile folder;
    const auto path = folder.getFile().getChildFile ("sub/TyvoFirmware.lock").getFullPathName().toStdString();

    {
        SingleInstanceLock first (path);
        EXPECT_FALSE (first.heldElsewhere());

        SingleInstanceLock second (path);
        EXPECT_TRUE (second.heldElsewhere());
    }

    SingleInstanceLock again (path);
    EXPECT_FALSE (again.heldElsewhere());
    folder.getFile().deleteRecursively();
}

TEST (SingleInstanceLock, ALockFileThatCannotBeMadeDoesNotBlockTheStart)
{
    juce::TemporaryFile plainFile;
    // A plain file sits where the lock's folder would be, so the lock file cannot be created.
    plainFile.getFile().create();

    SingleInstanceLock lock (plainFile.getFile().getChildFile ("TyvoFirmware.lock").getFullPathName().toStdString());
    EXPECT_FALSE (lock.heldElsewhere());
}
} // namespace
