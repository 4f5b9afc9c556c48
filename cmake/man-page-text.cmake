# Renders one manual page as plain text for the Windows zip: no overstrike
# (which only a terminal pager shows as bold), and CR LF line ends, so that
# every Notepad shows its lines.
#
#   cmake -DMANDOC=mandoc -DPAGE=packaging/man/meter-check.1 -DOUT=meter-check.1.txt \
#         -P cmake/man-page-text.cmake
execute_process(COMMAND ${MANDOC} -T ascii ${PAGE} OUTPUT_VARIABLE text
                COMMAND_ERROR_IS_FATAL ANY)
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
