# The README shows SCRIPT whole, as a block of its own (```FENCE when FENCE is given): fails when
# the two have drifted apart.
file(READ ${README} readme)
file(READ ${SCRIPT} script)
string(FIND "${readme}" "```${FENCE}\n${script}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${SCRIPT} as it is: change them together")
endif()
