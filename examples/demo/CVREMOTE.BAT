# The remote shell of the S command. The host runs this with /bin/sh, with
# the COM port number and the connection speed as its two arguments, on a
# terminal that is the caller's line: what it reads the caller typed, what
# it writes the caller sees. When it ends the caller is back at the menu;
# whatever it started and left running is ended with it, and all of it is
# ended when the line drops.
#
# A shell on the line is the whole machine on the line. Whoever reaches it
# can do anything the host's account can: read CORVALEN.CFG with every
# caller's password, read and change every file the host serves and the
# log, start programs, reach the network from here. So it is the operator's
# alone: SHELL: keeps the S command to the operator's level (10 in this
# demo, and the default 11 lets nobody in), and the demo's published
# passwords must be changed before the host listens beyond this machine.
#
# The host looks for this file in the caller's current directory and then
# along PATH. The demo keeps it in the boot directory, where only the
# operator's level may go: log on as the operator, C \ and then S.
#
# The shell is a login shell of the account the host runs under, behind
# that account's own password: knowing the host's logon is not enough. Root
# would be asked nothing, so a host running as root refuses S and never
# runs this; run the host as an account of its own (examples/systemd).
#
# su has to gain privileges to check a password, which a host started with
# NoNewPrivileges (as the service unit in examples/systemd starts it) may
# not: there this says so and ends, and the caller is back at the menu.
if grep -q '^NoNewPrivs:[[:space:]]*1' /proc/self/status 2>/dev/null; then
  printf '\n\tSorry! No remote shell here: su cannot run under NoNewPrivileges.\n\n'
  exit 1
fi
exec su -l -- "$(id -un)"
