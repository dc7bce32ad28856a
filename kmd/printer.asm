; PRINTER.KMD - the parallel printer adapters the equipment list counts (INT 11h bits 15-14,
; ports in 0040:0008) and the printers on them. Each adapter's data latch must read back 55h
; and AAh; each printer's status (INT 17h AH=02h) must show it selected, with paper, without
; an I/O error or a time-out, and not busy for longer than a second; then a test line is
; printed, which shows a printer that takes too long over each character (a time-out). The
; interrogation asks whether a printer is attached at all (only the adapters are tested when
; not) and whether the test line is to be printed on each pass.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 8
BDA_PRINTERS    equ 08h                 ; 0040:0008: port of each printer adapter
BUSY_TICKS      equ 18                  ; a printer may be busy this long (one second)

; INT 17h status bits
ST_TIMEOUT      equ 01h
ST_IO_ERROR     equ 08h
ST_SELECTED     equ 10h
ST_PAPER_OUT    equ 20h
ST_NOT_BUSY     equ 80h

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
        kmd_return RESULT_OK

interrogate:
        call kmd_screen_save
        mov si, q_attached
        mov ah, 1
        call kmd_ask
        cmp al, 2
        je .stop
        mov [attached], al
        test al, al
        jz .done
        mov si, q_line
        mov ah, 1
        call kmd_ask
        cmp al, 2
        je .stop
        mov [print_line], al
.done:  call kmd_screen_restore
        kmd_return RESULT_OK
.stop:  call kmd_screen_restore
        kmd_return RESULT_STOP

run:    cmp bx, MODE_RUN
        jne .asked
        mov byte [attached], 1          ; no interrogation: a printer is expected and prints
        mov byte [print_line], 1
.asked: int 11h
        mov cl, 14
        shr ax, cl
        mov [count], ax
        test ax, ax
        jnz .some
        cmp word [kmd_mode], MODE_RUN   ; none to test, which is a fault only when the
        je .done                        ; operator said a printer is attached
        cmp byte [attached], 0
        je .done
        mov si, t_none
        call kmd_error
        jmp .done
.some:  xor bx, bx                      ; printer number 0 ..
.each:  mov [number], bx
        call test_printer
        mov bx, [number]
        inc bx
        cmp bx, [count]
        jb .each
.done:  kmd_finish desc

; test_printer: the adapter and printer numbered [number].
test_printer:
        push ds
        push word BDA_SEG
        pop ds
        mov bx, [cs:number]
        shl bx, 1
        mov dx, [BDA_PRINTERS + bx]
        pop ds
        mov [port], dx
        test dx, dx
        jnz .latch
        call begin_line
        mov si, t_no_port
        call kmd_put
        ret
.latch: call test_latch
        cmp byte [attached], 0
        je .ret
        call test_status
        jc .ret
        cmp byte [print_line], 0
        je .ret
        call test_print
.ret:   ret

; test_latch: the data port keeps what is written to it; its value is put back.
test_latch:
        mov dx, [port]
        in al, dx
        mov [latch], al
        mov si, latch_patterns
.pat:   lodsb
        mov ah, al
        out dx, al
        jmp short $+2
        in al, dx
        cmp al, ah
        jne .bad
        cmp si, latch_patterns_end
        jb .pat
        jmp .put_back
.bad:   push ax
        call begin_line
        mov si, t_latch
        call kmd_put
        mov ax, [port]
        call kmd_hex16
        mov si, t_wrote
        call kmd_put
        pop ax
        push ax
        mov al, ah
        call kmd_hex8
        mov si, t_read
        call kmd_put
        pop ax
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.put_back:
        mov dx, [port]
        mov al, [latch]
        out dx, al
        ret

; test_status: the printer's status, waiting out a short busy spell. CF when an error was
; reported, so nothing is printed.
test_status:
        call kmd_wait_begin
.again: mov ah, 02h
        mov dx, [number]
        int 17h
        mov [status], ah
        test ah, ST_TIMEOUT | ST_IO_ERROR | ST_PAPER_OUT
        jnz .judge
        test ah, ST_SELECTED
        jz .judge
        test ah, ST_NOT_BUSY
        jnz .judge
        mov ax, BUSY_TICKS
        call kmd_wait_over              ; a second in time, across midnight too
        jnc .again
.judge: mov al, [status]
        jmp judge

; judge: one error line for each bad condition of the status AL. CF when there was any.
judge:  mov [status], al
        mov byte [bad], 0
        mov di, conditions
.cond:  mov cx, [di]                    ; CL = the bit, CH = its bad value
        test cl, cl
        jz .done
        cmp cl, ST_NOT_BUSY             ; busy is told only when nothing explains it
        jne .test
        cmp byte [bad], 0
        jne .next
.test:  mov bl, [status]
        and bl, cl
        cmp bl, ch
        jne .next
        mov byte [bad], 1
        call begin_line
        mov si, [di + 2]
        call kmd_put
        mov si, t_status
        call kmd_put
        mov al, [status]
        call kmd_hex8
        mov si, t_status2
        call kmd_put
.next:  add di, 4
        jmp .cond
.done:  cmp byte [bad], 1
        cmc
        ret

; test_print: the test line through INT 17h AH=00h; the status after each character.
test_print:
        mov si, test_line
.char:  lodsb
        test al, al
        jz .ret
        mov ah, 00h
        mov dx, [number]
        int 17h
        test ah, ST_TIMEOUT | ST_IO_ERROR | ST_PAPER_OUT
        jz .char
        mov word [context], t_printing
        mov al, ah
        call judge
        mov word [context], t_empty
.ret:   ret

; begin_line: counts an error and starts its line with "PRINTER n (PORT xxxxH): ".
begin_line:
        push ax
        push si
        mov si, t_printer
        call kmd_error
        mov ax, [number]
        inc ax
        call kmd_dec
        mov si, t_port
        call kmd_put
        mov ax, [port]
        call kmd_hex16
        mov si, t_port2
        call kmd_put
        mov si, [context]
        call kmd_put
        pop si
        pop ax
        ret

desc    db "PRINTER ADAPTERS AND PRINTER STATUS", 0
q_attached db "PRINTER TEST", 13, 10, 13, 10
        db "IS A PRINTER ATTACHED AND SWITCHED ON (Y/N)? ", 0
q_line  db "PRINT A TEST LINE ON EACH PASS (Y/N)? ", 0
t_none  db "PRINTER: NO PRINTER ADAPTER IS INSTALLED (THE EQUIPMENT LIST SHOWS NONE)", 13, 10, 0
t_printer db "PRINTER ", 0
t_port  db " (PORT ", 0
t_port2 db "H): ", 0
t_no_port db "NO ADAPTER PORT IN THE BIOS DATA AREA", 13, 10, 0
t_latch db "DATA LATCH AT PORT ", 0
t_wrote db "H: WROTE ", 0
t_read  db "H, READ ", 0
t_endh  db "H", 13, 10, 0
t_status db " (STATUS ", 0
t_status2 db "H)", 13, 10, 0
t_printing db "WHILE PRINTING THE TEST LINE: ", 0
t_empty db 0
t_not_selected db "NOT SELECTED (OFF LINE)", 0
t_paper db "OUT OF PAPER", 0
t_io    db "I/O ERROR", 0
t_timeout db "TIME-OUT", 0
t_busy  db "BUSY FOR MORE THAN A SECOND", 0
test_line db "PRINTER TEST: ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", 13, 10, 0

; status bit, its bad value, the text
conditions:
        db ST_SELECTED, 0
        dw t_not_selected
        db ST_PAPER_OUT, ST_PAPER_OUT
        dw t_paper
        db ST_IO_ERROR, ST_IO_ERROR
        dw t_io
        db ST_TIMEOUT, ST_TIMEOUT
        dw t_timeout
        db ST_NOT_BUSY, 0
        dw t_busy
        db 0, 0
        dw 0
latch_patterns db 55h, 0AAh
latch_patterns_end:

attached    db 1
print_line  db 0
count       dw 0
number      dw 0
port        dw 0
latch       db 0
status      db 0
bad         db 0
context     dw t_empty                  ; what the printer was doing, for begin_line

        kmd_library
