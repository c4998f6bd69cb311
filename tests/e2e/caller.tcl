# Shared procedures of the expect scripts that call the host with the real
# telnet client: failing with a message, a logon up to the menu, and the
# operator's side in a tmux pane (keys sent, the screen read again until it
# shows a text); every expect waits 30 s at most. The script sets port, and
# sock when it uses the pane.
proc fail {what} { puts "FAIL: $what"; exit 1 }
set timeout 30
log_user 0

# A call by telnet, logged on with "first last password", at the menu.
proc logon {who} {
  global port spawn_id
  spawn telnet 127.0.0.1 $port
  # By the greeting the client has switched to character mode, which throws
  # away what was typed at its terminal before.
  expect -re {\.{10}[\r\n\x00]+\x07} {} timeout { fail "greeting dots and bell" }
  expect "Enter First Name" {} timeout { fail "first-name prompt" }
  send "$who\r"
  expect "Press <ENTER> to Continue..." {} timeout { fail "bulletin pause" }
  # The pause drains what was typed ahead of it.
  sleep 1.2
  send "\r"
  expect "Select : " {} timeout { fail "menu" }
}

# The caller leaves by G, answering the comment question N.
proc goodbye {} {
  send "G\r"
  expect "comment" {} timeout { fail "comment question" }
  send "N\r"
  expect eof {} timeout { fail "hang-up" }
  wait
}

proc keys {args} { global sock; exec tmux -S $sock send-keys {*}$args }

proc pane_shows {text} {
  global sock
  for {set i 0} {$i < 80} {incr i} {
    if {[string first $text [exec tmux -S $sock capture-pane -p]] >= 0} { return }
    after 100
  }
  fail "the operator's screen never showed: $text"
}
