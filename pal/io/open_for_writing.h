#pragma once

#include <sys/types.h>

#include <boost/optional.hpp>

// Whether any process, this one included, holds a file open for writing:
// the two ways Linux can tell, for FileSystem::IsFileAccessible.
namespace Pal::IO::Detail {

// Asked with a read lease on a descriptor of the file opened for reading
// only: the system grants one only while no descriptor anywhere has the
// file open for writing, and it is given up again at once. None where this
// process may not take a lease on the file: it neither owns the file nor
// has CAP_LEASE, leases are switched off, or the file system has none.
boost::optional<bool> IsOpenForWritingByLease(int readOnlyDescriptor);

// Asked of every process's open descriptors (/proc/<pid>/fd, the access
// mode from /proc/<pid>/fdinfo): whether one of them is the file of that
// device and inode, open for writing. The processes this one may not look
// into count as not writing it.
bool IsOpenForWritingByAnyProcess(dev_t device, ino_t inode);

} // namespace Pal::IO::Detail
