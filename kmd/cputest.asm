; CPUTEST.KMD - checks that the processor computes what an 80286 computes: arithmetic and
; flags, multiply and divide, shifts and rotates, decimal adjust and string moves. Each check
; compares against a result worked out by hand; a mismatch is reported with the check's name.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM equ 1

start:  kmd_begin
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    mov word [failures], 0

        ; ADD with carry out and zero result: FFFFh + 1 = 0, CF=1 ZF=1
        mov ax, 0FFFFh
        add ax, 1
        pushf
        pop cx
        and cx, 0041h                   ; CF | ZF
        cmp cx, 0041h
        jne .f_add
        test ax, ax
        jz .ok_add
.f_add: kmd_say t_add
        inc word [failures]
.ok_add:
        ; signed overflow: 7FFFh + 1 sets OF and SF
        mov ax, 7FFFh
        add ax, 1
        pushf
        pop cx
        and cx, 0880h
        cmp cx, 0880h
        je .ok_ovf
        kmd_say t_ovf
        inc word [failures]
.ok_ovf:
        ; MUL: 1234h * 5678h = 0626 0060h
        mov ax, 1234h
        mov cx, 5678h
        mul cx
        cmp dx, 0626h
        jne .f_mul
        cmp ax, 0060h
        je .ok_mul
.f_mul: kmd_say t_mul
        inc word [failures]
.ok_mul:
        ; IMUL: -3 * 7 = -21
        mov ax, -3
        mov cx, 7
        imul cx
        cmp ax, -21
        jne .f_imul
        cmp dx, 0FFFFh
        je .ok_imul
.f_imul: kmd_say t_imul
        inc word [failures]
.ok_imul:
        ; DIV: 0001 0000h / 3 = 5555h remainder 1
        mov dx, 1
        xor ax, ax
        mov cx, 3
        div cx
        cmp ax, 5555h
        jne .f_div
        cmp dx, 1
        je .ok_div
.f_div: kmd_say t_div
        inc word [failures]
.ok_div:
        ; IDIV: -100 / 7 = -14 remainder -2
        mov ax, -100
        cwd
        mov cx, 7
        idiv cx
        cmp ax, -14
        jne .f_idiv
        cmp dx, -2
        je .ok_idiv
.f_idiv: kmd_say t_idiv
        inc word [failures]
.ok_idiv:
        ; shifts and rotates: the 286 masks the count to 5 bits, so SHL by 33 shifts by 1
        mov ax, 8001h
        mov cl, 33
        shl ax, cl
        cmp ax, 0002h
        jne .f_shift
        mov ax, 8001h
        rol ax, 1
        cmp ax, 0003h
        jne .f_shift
        stc
        mov al, 80h
        rcl al, 1                       ; AL = 01h, CF = 1
        jnc .f_shift
        cmp al, 01h
        je .ok_shift
.f_shift: kmd_say t_shift
        inc word [failures]
.ok_shift:
        ; decimal adjust: 38h + 45h = 7Dh, DAA gives 83h
        mov al, 38h
        add al, 45h
        daa
        cmp al, 83h
        je .ok_daa
        kmd_say t_daa
        inc word [failures]
.ok_daa:
        ; string move and compare inside the module's own segment
        push es
        push ds
        pop es
        mov si, pattern
        mov di, copy
        mov cx, pattern_len
        rep movsb
        mov si, pattern
        mov di, copy
        mov cx, pattern_len
        repe cmpsb
        pop es
        je .ok_str
        kmd_say t_str
        inc word [failures]
.ok_str:
        ; PUSH SP pushes the value SP had before the push on the 286 (the 8086 pushed SP-2)
        mov bx, sp
        push sp
        pop ax
        cmp ax, bx
        je .ok_pushsp
        kmd_say t_pushsp
        inc word [failures]
.ok_pushsp:
        cmp word [failures], 0
        jne .fail
        kmd_return RESULT_OK
.fail:  kmd_return RESULT_ERROR

desc    db "PROCESSOR ARITHMETIC, FLAGS, SHIFTS AND STRINGS", 0
t_add   db "CPU: ADD FFFFh+1 GAVE A WRONG RESULT OR CARRY/ZERO", 13, 10, 0
t_ovf   db "CPU: ADD 7FFFh+1 DID NOT SET OVERFLOW AND SIGN", 13, 10, 0
t_mul   db "CPU: MUL 1234h*5678h IS NOT 06260060h", 13, 10, 0
t_imul  db "CPU: IMUL -3*7 IS NOT -21", 13, 10, 0
t_div   db "CPU: DIV 10000h/3 IS NOT 5555h REMAINDER 1", 13, 10, 0
t_idiv  db "CPU: IDIV -100/7 IS NOT -14 REMAINDER -2", 13, 10, 0
t_shift db "CPU: SHIFT OR ROTATE RESULT WRONG", 13, 10, 0
t_daa   db "CPU: DAA AFTER 38h+45h IS NOT 83h", 13, 10, 0
t_str   db "CPU: REP MOVSB / REPE CMPSB COPY DIFFERS", 13, 10, 0
t_pushsp db "CPU: PUSH SP DID NOT PUSH THE OLD SP (NOT AN 80286?)", 13, 10, 0
pattern db "0123456789ABCDEF", 0AAh, 55h, 0FFh, 00h
pattern_len equ $ - pattern
copy    times pattern_len db 0
failures dw 0
