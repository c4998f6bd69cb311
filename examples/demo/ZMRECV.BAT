# ZModem upload: receives the caller's file with lrzsz's rz. The sender
# names the files, so the host runs this with /bin/sh in a fresh, empty
# staging directory of its own (CORVALEN_STAGING), never in the caller's
# directory, and rz stays in it: restricted twice (-R -R) it refuses the
# sender's absolute paths and parent references and makes no directory or
# hidden file, and it makes no name twice (-p). When rz ends, the host moves only the file the caller
# named (in any case; or the one file received) into the caller's directory
# as CORVALEN_DOS_NAME, and removes and logs everything else. The host
# judges the upload by this script's exit status, which exec makes rz's own:
# anything but 0 (rz gave up, or a signal ended it: a file size limit, a
# hang-up) lands nothing. A script that runs more after its receiver must
# end with the receiver's status.
# Arguments as for ZMSEND.BAT: COM port number, connection speed, file name.
cd -- "${CORVALEN_STAGING:?}" || exit 1
exec rz -b -q -p -R -R
