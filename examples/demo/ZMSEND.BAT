# ZModem download: sends the file the caller named with lrzsz's sz.
# The host runs this with /bin/sh in the caller's current directory, the
# caller's line as its terminal, and three arguments: the COM port number,
# the connection speed and the file's DOS name (one argument, whatever it
# holds). CORVALEN_FILE is the host file the host checked; nothing else is
# sent.
exec sz -b -q -- "${CORVALEN_FILE:?}"
