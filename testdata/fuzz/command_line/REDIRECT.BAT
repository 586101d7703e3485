@echo off
echo one >out.txt
echo two>>OUT.TXT
type a.txt >> out.txt
REM a remark
:label
>NUL
ECHO.
NEXT.BAT
