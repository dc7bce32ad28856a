; KBDCTL.KMD - the 8042 keyboard controller (ports 60h and 64h). With the keyboard interrupt
; masked and the keyboard disabled, the controller must answer its self test (command AAh)
; with 55h and its keyboard interface test (ABh) with 00h; the command byte (20h/60h) is read
; first and written back after, and the keyboard enabled again (AEh). The BIOS keyboard
; buffer's pointers (0040:001Ah/001Ch) must lie inside the buffer.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 7
STATUS_PORT     equ 64h
DATA_PORT       equ 60h
OBF             equ 01h                 ; output buffer full: a byte for us at 60h
IBF             equ 02h                 ; input buffer full: the controller has not taken ours
WAIT_TICKS      equ 18                  ; a second for the controller to take or answer a byte
FLUSH_MAX       equ 16                  ; bytes thrown away before the test

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    call check_buffer
        pushf
        cli
        in al, 21h
        mov [pic_mask], al
        or al, 02h                      ; IRQ1 off: the answers are ours, not INT 09h's
        out 21h, al
        call controller_test
        mov al, [pic_mask]
        out 21h, al
        popf
        call report
        kmd_finish desc

; controller_test: runs the commands; what went wrong is left in failure (a text) and the
; bytes, for report to tell after the interrupts are back.
controller_test:
        mov word [failure], 0
        mov byte [have_command_byte], 0
        mov al, 0ADh                    ; disable the keyboard
        call command
        jc .ret
        mov cx, FLUSH_MAX
.flush: in al, STATUS_PORT
        test al, OBF
        jz .flushed
        in al, DATA_PORT
        loop .flush
.flushed:
        mov al, 20h                     ; read the command byte
        call command
        jc .enable
        call answer
        jc .enable
        mov [command_byte], al
        mov byte [have_command_byte], 1

        mov al, 0AAh
        call command
        jc .restore
        call answer
        jc .restore
        mov [self_test], al
        cmp al, 55h
        je .interface
        mov word [failure], t_self
        jmp .restore
.interface:
        mov al, 0ABh
        call command
        jc .restore
        call answer
        jc .restore
        mov [interface], al
        test al, al
        jz .restore
        mov word [failure], t_interface
.restore:
        cmp byte [have_command_byte], 0
        je .enable
        mov al, 60h
        call command
        jc .ret
        mov al, [command_byte]
        call data
        jc .ret
.enable:
        mov al, 0AEh
        call command
.ret:   ret

; command: AL to the command port once the controller takes input; data: AL to port 60h.
; CF (and failure set) when the controller stays busy.
command:
        push ax
        call wait_input
        pop ax
        jc .ret
        out STATUS_PORT, al
        clc
.ret:   ret
data:
        push ax
        call wait_input
        pop ax
        jc .ret
        out DATA_PORT, al
        clc
.ret:   ret

; The waits are in time (kmd_wait_over: with interrupts off, by timer channel 0's own count),
; so they hold on any processor.
wait_input:
        call kmd_wait_begin
.poll:  in al, STATUS_PORT
        test al, IBF
        jz .ok
        push ax
        mov ax, WAIT_TICKS
        call kmd_wait_over
        pop ax
        jnc .poll
        mov [last_status], al
        cmp word [failure], 0
        jne .fail
        mov word [failure], t_busy
.fail:  stc
        ret
.ok:    clc
        ret

; answer: AL = the controller's reply at port 60h; CF (and failure set) when none came.
answer: call kmd_wait_begin
.poll:  in al, STATUS_PORT
        test al, OBF
        jnz .ready
        push ax
        mov ax, WAIT_TICKS
        call kmd_wait_over
        pop ax
        jnc .poll
        mov [last_status], al
        cmp word [failure], 0
        jne .fail
        mov word [failure], t_silent
.fail:  stc
        ret
.ready: in al, DATA_PORT
        clc
        ret

; report: the failure of controller_test, if any, with its numbers.
report: mov si, [failure]
        test si, si
        jz .ret
        call kmd_error
        mov al, [self_test]
        cmp si, t_self
        je .byte
        mov al, [interface]
        cmp si, t_interface
        je .interface
        mov al, [last_status]           ; busy or silent: the status it stayed at
.byte:  call kmd_hex8
        mov si, t_endh
        jmp kmd_put
.interface:
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        mov bl, [interface]
        cmp bl, 4
        ja .ret
        xor bh, bh
        shl bx, 1
        mov si, [line_texts + bx]
        call kmd_put
.ret:   ret

; check_buffer: head and tail of the BIOS keyboard buffer are even offsets in 1Eh-3Ch.
check_buffer:
        push ds
        push word BDA_SEG
        pop ds
        mov ax, [1Ah]
        mov dx, [1Ch]
        pop ds
        mov bx, ax
        call bad_pointer
        jc .bad
        mov bx, dx
        call bad_pointer
        jnc .ret
.bad:   mov si, t_pointers
        call kmd_error
        call kmd_hex16
        mov si, t_pointers2
        call kmd_put
        mov ax, dx
        call kmd_hex16
        mov si, t_endh
        call kmd_put
.ret:   ret

bad_pointer:
        test bl, 1
        jnz .bad
        cmp bx, 1Eh
        jb .bad
        cmp bx, 3Ch
        ja .bad
        clc
        ret
.bad:   stc
        ret

desc    db "KEYBOARD CONTROLLER SELF TEST AND INTERFACE TEST", 0
t_self  db "KEYBOARD CONTROLLER SELF TEST (COMMAND AAH) FAILED: EXPECTED 55H, READ ", 0
t_interface db "KEYBOARD INTERFACE TEST (COMMAND ABH) FAILED: EXPECTED 00H, READ ", 0
t_busy  db "KEYBOARD CONTROLLER DOES NOT TAKE COMMANDS: STATUS PORT 64H STAYS ", 0
t_silent db "KEYBOARD CONTROLLER DOES NOT ANSWER: STATUS PORT 64H STAYS ", 0
t_pointers db "KEYBOARD BUFFER POINTERS OUTSIDE THE BUFFER: HEAD ", 0
t_pointers2 db "H, TAIL ", 0
t_endh  db "H", 13, 10, 0
t_line0 db 0
t_line1 db "THE KEYBOARD CLOCK LINE IS STUCK LOW", 13, 10, 0
t_line2 db "THE KEYBOARD CLOCK LINE IS STUCK HIGH", 13, 10, 0
t_line3 db "THE KEYBOARD DATA LINE IS STUCK LOW", 13, 10, 0
t_line4 db "THE KEYBOARD DATA LINE IS STUCK HIGH", 13, 10, 0
line_texts dw t_line0, t_line1, t_line2, t_line3, t_line4

pic_mask        db 0
command_byte    db 0
have_command_byte db 0
self_test       db 0
interface       db 0
last_status     db 0
failure         dw 0

        kmd_library
