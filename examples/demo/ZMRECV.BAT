# ZModem upload: receives the caller's file with lrzsz's rz into the
# caller's current directory. The host has already asked about a file of
# the name the caller gave; a sender that names another file that exists
# is refused (-p), and no hidden files or directories are made (-R -R).
# Arguments as for ZMSEND.BAT: COM port number, connection speed, file name.
exec rz -b -q -p -R -R
