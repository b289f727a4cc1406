/* SPDX-License-Identifier: MIT */
/* Stands in for a system header that only platform/ may include. */
#error "a system header outside platform/: ask the platform seam (platform/file.h, platform/system.h)"
