; CPUTEST.KMD - checks that the processor computes what an 80286 computes: arithmetic and
; flags, multi-word carries, multiply and divide, shifts and rotates, decimal adjust, string
; moves, table lookup, and what sets the 286 apart in real mode (PUSH SP, the 5-bit shift
; count, FLAGS bits 12-15 reading 0, PUSHA/POPA, ENTER/LEAVE, IMUL by an immediate). Each check
; compares against a result worked out by hand; a mismatch is reported with the check's name.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM equ 1

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:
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
.f_add: mov si, t_add
        call kmd_error
.ok_add:
        ; signed overflow: 7FFFh + 1 sets OF and SF
        mov ax, 7FFFh
        add ax, 1
        pushf
        pop cx
        and cx, 0880h
        cmp cx, 0880h
        je .ok_ovf
        mov si, t_ovf
        call kmd_error
.ok_ovf:
        ; a 32-bit sum and difference through ADC and SBB: 0001FFFFh + 0000FFFFh = 0002FFFEh,
        ; then back
        mov ax, 0FFFFh
        mov dx, 0001h
        add ax, 0FFFFh
        adc dx, 0
        cmp ax, 0FFFEh
        jne .f_carry
        cmp dx, 0002h
        jne .f_carry
        sub ax, 0FFFFh
        sbb dx, 0
        cmp ax, 0FFFFh
        jne .f_carry
        cmp dx, 0001h
        je .ok_carry
.f_carry:
        mov si, t_carry
        call kmd_error
.ok_carry:
        ; MUL: 1234h * 5678h = 0626 0060h
        mov ax, 1234h
        mov cx, 5678h
        mul cx
        cmp dx, 0626h
        jne .f_mul
        cmp ax, 0060h
        je .ok_mul
.f_mul: mov si, t_mul
        call kmd_error
.ok_mul:
        ; IMUL: -3 * 7 = -21; the 286's three-operand form: 1000 * -7 = -7000
        mov ax, -3
        mov cx, 7
        imul cx
        cmp ax, -21
        jne .f_imul
        cmp dx, 0FFFFh
        jne .f_imul
        mov bx, 1000
        imul dx, bx, -7
        cmp dx, -7000
        je .ok_imul
.f_imul: mov si, t_imul
        call kmd_error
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
.f_div: mov si, t_div
        call kmd_error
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
.f_idiv: mov si, t_idiv
        call kmd_error
.ok_idiv:
        ; shifts and rotates: the 286 masks the count to 5 bits, so SHL by 33 shifts by 1;
        ; SAR keeps the sign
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
        jne .f_shift
        mov ax, 0F000h
        sar ax, 4
        cmp ax, 0FF00h
        je .ok_shift
.f_shift: mov si, t_shift
        call kmd_error
.ok_shift:
        ; decimal adjust: 38h + 45h = 7Dh, DAA gives 83h; AAM splits 63 into 06h 03h and AAD
        ; joins them again
        mov al, 38h
        add al, 45h
        daa
        cmp al, 83h
        jne .f_bcd
        mov al, 63
        aam
        cmp ax, 0603h
        jne .f_bcd
        aad
        cmp ax, 63
        je .ok_bcd
.f_bcd: mov si, t_bcd
        call kmd_error
.ok_bcd:
        ; string move and compare inside the module's own segment, and a table lookup
        mov si, pattern
        mov di, copy
        mov cx, pattern_len
        rep movsb
        mov si, pattern
        mov di, copy
        mov cx, pattern_len
        repe cmpsb
        jne .f_str
        mov bx, pattern
        mov al, 10
        xlatb
        cmp al, 'A'
        je .ok_str
.f_str: mov si, t_str
        call kmd_error
.ok_str:
        ; PUSH SP pushes the value SP had before the push on the 286 (the 8086 pushed SP-2)
        mov bx, sp
        push sp
        pop ax
        cmp ax, bx
        je .ok_pushsp
        mov si, t_pushsp
        call kmd_error
.ok_pushsp:
        ; FLAGS bits 12-15 read 0 in real mode on the 286 whatever is written (the 8086 reads
        ; them 1)
        pushf
        push word 0F002h
        popf
        pushf
        pop ax
        popf
        test ax, 0F000h
        jz .ok_flags
        mov si, t_flags
        call kmd_error
.ok_flags:
        ; PUSHA and POPA keep every register; PUSHA stores SP as it was before
        mov ax, 1111h
        mov cx, 2222h
        mov dx, 3333h
        mov bx, 4444h
        mov si, 5555h
        mov di, 6666h
        push bp
        mov bp, 7777h
        mov [sp_before], sp
        pusha
        mov bx, sp                      ; the SP slot of the frame, read while the frame is live
        mov ax, [ss:bx + 6]             ; (below SP after POPA, an interrupt may overwrite it)
        mov [sp_slot], ax
        xor ax, ax
        xor cx, cx
        xor dx, dx
        xor bx, bx
        xor si, si
        xor di, di
        xor bp, bp
        popa
        cmp bp, 7777h
        pop bp
        jne .f_pusha
        cmp ax, 1111h
        jne .f_pusha
        cmp cx, 2222h
        jne .f_pusha
        cmp dx, 3333h
        jne .f_pusha
        cmp bx, 4444h
        jne .f_pusha
        cmp si, 5555h
        jne .f_pusha
        cmp di, 6666h
        jne .f_pusha
        mov ax, [sp_slot]
        cmp ax, [sp_before]
        je .ok_pusha
.f_pusha:
        mov si, t_pusha
        call kmd_error
.ok_pusha:
        ; ENTER 4, 1 makes a frame with 4 bytes of locals and one level of frame pointers;
        ; LEAVE takes it down again
        push bp
        mov [sp_before], sp
        mov bp, 0ABCDh
        enter 4, 1
        mov ax, sp
        mov bx, bp
        leave
        mov dx, sp
        mov di, bp
        pop bp
        cmp di, 0ABCDh
        jne .f_enter
        cmp dx, [sp_before]
        jne .f_enter
        mov cx, [sp_before]
        sub cx, 2                       ; old BP pushed
        cmp bx, cx
        jne .f_enter
        sub cx, 2 + 4                   ; BP copied for level 1, then the locals
        cmp ax, cx
        je .ok_enter
.f_enter:
        mov si, t_enter
        call kmd_error
.ok_enter:
        kmd_finish desc

desc    db "PROCESSOR ARITHMETIC, FLAGS, SHIFTS AND STRINGS", 0
t_add   db "CPU: ADD FFFFH+1 GAVE A WRONG RESULT OR CARRY/ZERO", 13, 10, 0
t_ovf   db "CPU: ADD 7FFFH+1 DID NOT SET OVERFLOW AND SIGN", 13, 10, 0
t_carry db "CPU: ADC/SBB 32-BIT SUM 0001FFFFH+FFFFH IS NOT 0002FFFEH AND BACK", 13, 10, 0
t_mul   db "CPU: MUL 1234H*5678H IS NOT 06260060H", 13, 10, 0
t_imul  db "CPU: IMUL -3*7 IS NOT -21, OR IMUL BY IMMEDIATE 1000*-7 IS NOT -7000", 13, 10, 0
t_div   db "CPU: DIV 10000H/3 IS NOT 5555H REMAINDER 1", 13, 10, 0
t_idiv  db "CPU: IDIV -100/7 IS NOT -14 REMAINDER -2", 13, 10, 0
t_shift db "CPU: SHIFT OR ROTATE RESULT WRONG", 13, 10, 0
t_bcd   db "CPU: DAA AFTER 38H+45H IS NOT 83H, OR AAM/AAD OF 63 WRONG", 13, 10, 0
t_str   db "CPU: REP MOVSB / REPE CMPSB COPY DIFFERS, OR XLAT WRONG", 13, 10, 0
t_pushsp db "CPU: PUSH SP DID NOT PUSH THE OLD SP (NOT AN 80286?)", 13, 10, 0
t_flags db "CPU: FLAGS BITS 12-15 DO NOT READ 0 IN REAL MODE (NOT AN 80286?)", 13, 10, 0
t_pusha db "CPU: PUSHA/POPA DID NOT KEEP THE REGISTERS", 13, 10, 0
t_enter db "CPU: ENTER 4,1 / LEAVE BUILT A WRONG FRAME", 13, 10, 0
pattern db "0123456789ABCDEF", 0AAh, 55h, 0FFh, 00h
pattern_len equ $ - pattern
copy    times pattern_len db 0
sp_before dw 0
sp_slot dw 0

        kmd_library
